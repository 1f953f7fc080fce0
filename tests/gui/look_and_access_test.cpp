// How the window looks and how a screen reader and the keyboard reach it: the
// names every control announces, the keyboard path to each, the fixed-width
// and mask characters, the disabled look, the minimum size, aligned captions,
// tooltips of cut cells and choosers that keep their width.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>

#include "dialogs/combo_dialog.h"
#include "dialogs/scan_dialog.h"
#include "dialogs/server_dialog.h"
#include "dialogs/simple_input_dialog.h"
#include "dialogs/text_viewer.h"
#include "gui_test_support.h"
#include "tabs/connection_tab.h"
#include "tabs/inventory_tab.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_tab.h"
#include "tabs/target_tab.h"
#include "widgets/accessible_names.h"

using namespace varnmoor;
using namespace varnmoor::gui;
using namespace varnmoor::gui::testing;

namespace {

QString accessible(QWidget* widget, QAccessible::Text kind = QAccessible::Name) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face ? face->text(kind) : QStringLiteral("<no interface>");
}

// The caption a screen reader announces for `widget`: the text of the label
// it is labelled by, as the window names controls after captions.
QString caption_of(QWidget* widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  if (!face) return QStringLiteral("<no interface>");
  const auto labels = face->relations(QAccessible::Label);
  return labels.isEmpty() ? QString() : caption_name(labels.first().first->text(QAccessible::Name));
}

// A control the operator works with (not a part that another control owns:
// a combo box's list or entry, a spin box's entry, a table's headings).
bool is_control(QWidget* widget) {
  QWidget* owner = widget->parentWidget();
  if (qobject_cast<QComboBox*>(owner) || qobject_cast<QAbstractSpinBox*>(owner) ||
      qobject_cast<QAbstractItemView*>(owner))
    return false;
  if (qobject_cast<QAbstractItemView*>(widget) && widget->parentWidget() &&
      widget->parentWidget()->inherits("QComboBoxPrivateContainer"))
    return false;
  return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
         qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
         qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
         qobject_cast<QProgressBar*>(widget);
}

// Every control under `root` announces a name of its own - not empty, not
// padded with blanks like a group title; a chooser its caption through the
// label it is labelled by, and its current text as name and value - and every
// control but the progress bar can be reached with Tab.
void check_controls(QWidget* root, const char* where) {
  int checked = 0;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!is_control(widget) || widget->inherits("QTabBar") || widget->inherits("QScrollBar")) continue;
    const QString name = accessible(widget);
    const QString what = QStringLiteral("%1: %2 '%3'").arg(where, widget->metaObject()->className(), name);
    QVERIFY2(!name.isEmpty(), qPrintable(what));
    QVERIFY2(name == name.trimmed(), qPrintable(what));
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      QVERIFY2(!caption_of(combo).isEmpty(), qPrintable(what));
      QVERIFY2(combo->currentText().isEmpty() || name == combo->currentText(), qPrintable(what));
      QVERIFY2(accessible(combo, QAccessible::Value) == combo->currentText(), qPrintable(what));
    }
    if (!qobject_cast<QProgressBar*>(widget)) QVERIFY2(widget->focusPolicy() & Qt::TabFocus, qPrintable(what));
    ++checked;
  }
  QVERIFY2(checked > 0, where);
}

// The x position, in `root`, where each field's entry starts.
QList<int> entry_starts(QWidget* root, const std::vector<LabeledEntry*>& fields) {
  QList<int> starts;
  for (LabeledEntry* field : fields) starts << field->entry->mapTo(root, QPoint(0, 0)).x();
  return starts;
}

bool all_equal(const QList<int>& values) { return std::adjacent_find(values.begin(), values.end(), std::not_equal_to<>()) == values.end(); }

void show_and_wait(QWidget* widget) {
  widget->show();
  QVERIFY(QTest::qWaitForWindowExposed(widget));
}

}  // namespace

class LookAndAccessTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { reset_home(); }

  // The names a screen reader announces come from the captions, before the
  // target listing (empty choosers) and after it (choosers with values).
  void controls_are_named_by_their_captions() {
    Window w;
    const auto expect_names = [&w] {
      const struct {
        QWidget* widget;
        const char* name;
      } cases[] = {
          {w->tab_inv->inv_tree->tree, "Server inventory"},
          {w->tab_plan->plan_tree->tree, "Migration plan"},
          {w->tab_mon->mon_tree->tree, "Migration progress"},
          {w->tab_mon->overall, "Overall progress"},
          {w->log_text, "Event log"},
          {w->mode_var, "Mode"},
          {w->tab_plan->e_concurrency, "Concurrency"},
          {w->tab_plan->cmb_speed, "Simulation speed"},
          {w->tab_plan->cmb_fail, "Injected failure rate"},
          {w->tab_target->cmb_vpc, "VPC"},
          {w->tab_target->cmb_subnet, "Subnet"},
          {w->tab_target->cmb_sg, "Security group"},
          {w->tab_target->cmb_key, "Key pair"},
          {w->tab_target->cmb_staging, "Staging disk"},
          {w->tab_conn->e_key->entry, "Access key ID"},
          {w->tab_conn->e_secret->entry, "Secret access key"},
      };
      for (const auto& c : cases) {
        // A chooser is announced by its caption through its label, a control without one by its name.
        const QString shown = qobject_cast<QComboBox*>(c.widget) ? caption_of(c.widget) : accessible(c.widget);
        QCOMPARE(shown, QString::fromLatin1(c.name));
      }
    };
    expect_names();
    QVERIFY(connect_simulated(*w));
    QVERIFY(!w->tab_target->cmb_subnet->currentText().isEmpty());
    expect_names();
    // A filled chooser reads its choice as name, value and text.
    QCOMPARE(accessible(w->tab_target->cmb_subnet), w->tab_target->cmb_subnet->currentText());
    QCOMPARE(accessible(w->tab_target->cmb_subnet, QAccessible::Value), w->tab_target->cmb_subnet->currentText());
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(w->tab_target->cmb_subnet)->textInterface();
    QVERIFY(text);
    QCOMPARE(text->text(0, text->characterCount()), w->tab_target->cmb_subnet->currentText());
    QCOMPARE(accessible(w->tab_plan->cmb_speed, QAccessible::Value), QStringLiteral("8x"));
    QAccessibleInterface* combo = QAccessible::queryAccessibleInterface(w->tab_plan->cmb_speed);
    QCOMPARE(combo->role(), QAccessible::ComboBox);
    QVERIFY(combo->childCount() >= 1);
  }

  // Every control of every tab and dialog has a name and a keyboard path.
  void every_control_has_a_name_and_a_keyboard_path() {
    Window w;
    load_sample(*w);
    QVERIFY(connect_simulated(*w));
    check_controls(w.app.get(), "window");
    ServerDialog server(w.app.get(), *w.prompts, "Edit source server", w->servers.values().front());
    check_controls(&server, "server dialog");
    ScanDialog scan(w.app.get(), *w.prompts);
    check_controls(&scan, "scan dialog");
    ComboDialog combo(w.app.get(), "Set migration method", "Method", {"MGN", "VMIE", "EC2"}, "MGN");
    check_controls(&combo, "combo dialog");
    SimpleInputDialog input(w.app.get(), "Set wave", {{"Wave number", "1"}, {"Priority (1 = first)", "5"}});
    check_controls(&input, "input dialog");
    auto* viewer = new TextViewer(w.app.get(), "MGN replication agent install commands", "line");
    check_controls(viewer, "text viewer");
    QCOMPARE(accessible(viewer->view), QStringLiteral("MGN replication agent install commands"));
    viewer->close();
  }

  // Alt+1 to Alt+5 bring up the five tabs.
  void alt_digits_switch_tabs() {
    Window w;
    show_and_wait(w.app.get());
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.app.get()));
    for (int i = 4; i >= 0; --i) {
      QTest::keyClick(w.app.get(), static_cast<Qt::Key>(Qt::Key_1 + i), Qt::AltModifier);
      QCOMPARE(w->nb->currentIndex(), i);
    }
  }

  // The log, the agent-command viewer and the discovery hosts box are in a
  // fixed-width font despite the application style sheet; other text is not.
  void fixed_width_font_reaches_the_text_views() {
    Window w;
    TextViewer* viewer = new TextViewer(w.app.get(), "Commands", "sudo ./install");
    ScanDialog scan(w.app.get(), *w.prompts);
    const auto fixed = [](QWidget* widget) {
      widget->ensurePolished();
      return QFontInfo(widget->font()).fixedPitch();
    };
    QVERIFY(fixed(w->log_text));
    QVERIFY(fixed(viewer->view));
    QVERIFY(fixed(scan.txt_hosts));
    QVERIFY(!fixed(w->tab_conn->e_key->entry));
    viewer->close();
  }

  // Secret fields show U+2022 for every character.
  void secrets_are_masked_with_bullets() {
    Window w;
    ScanDialog scan(w.app.get(), *w.prompts);
    for (LabeledEntry* field : {w->tab_conn->e_secret, w->tab_conn->e_token, scan.f_pass}) {
      field->set(QStringLiteral("abc"));
      field->entry->ensurePolished();
      QCOMPARE(field->entry->displayText(), QString(3, QChar(0x2022)));
    }
  }

  // A disabled control must look disabled: "Cancel all" and the hypervisor
  // chooser render differently when disabled.
  void disabled_controls_look_disabled() {
    Window w;
    show_and_wait(w.app.get());
    w->nb->setCurrentWidget(w->tab_plan);
    QPushButton* cancel = w->tab_plan->btn_cancel;
    QVERIFY(!cancel->isEnabled());
    const QImage disabled = cancel->grab().toImage();
    cancel->setEnabled(true);
    QVERIFY(disabled != cancel->grab().toImage());

    ServerDialog dialog(w.app.get(), *w.prompts, "Add source server");
    show_and_wait(&dialog);
    const QImage active = dialog.cmb_hyp->grab().toImage();
    dialog.cmb_type->setCurrentText("Physical");
    dialog.on_type_change();
    dialog.cmb_hyp->setCurrentText(dialog.cmb_hyp->itemText(0));  // same text, so only the state differs
    QVERIFY(!dialog.cmb_hyp->isEnabled());
    QVERIFY(active != dialog.cmb_hyp->grab().toImage());
  }

  // At the minimum window size no button or field of any tab is cut short.
  void minimum_size_clips_no_control() {
    Window w;
    load_sample(*w);
    w->resize(w->minimumSize());
    show_and_wait(w.app.get());
    QCOMPARE(w->size(), QSize(1100, 700));
    for (int i = 0; i < w->nb->count(); ++i) {
      w->nb->setCurrentIndex(i);
      QWidget* page = w->nb->currentWidget();
      QApplication::processEvents();
      for (QWidget* control : page->findChildren<QWidget*>()) {
        const bool checked = qobject_cast<QPushButton*>(control) || qobject_cast<QLineEdit*>(control) ||
                             qobject_cast<QComboBox*>(control) || qobject_cast<QCheckBox*>(control);
        if (!checked || !control->isVisible() || qobject_cast<QComboBox*>(control->parentWidget())) continue;
        const QString what = QStringLiteral("tab %1: %2 '%3' %4 wide, needs %5")
                                 .arg(i + 1)
                                 .arg(control->metaObject()->className(), accessible(control))
                                 .arg(control->width())
                                 .arg(std::max(control->minimumWidth(), control->minimumSizeHint().width()));
        QVERIFY2(control->width() >= std::max(control->minimumWidth(), control->minimumSizeHint().width()),
                 qPrintable(what));
        // Inside its parent and inside the page: nothing drawn past an edge.
        const QRect in_parent = control->geometry();
        QVERIFY2(control->parentWidget()->rect().contains(in_parent), qPrintable(what));
        const QRect in_page(control->mapTo(page, QPoint(0, 0)), control->size());
        QVERIFY2(page->rect().contains(in_page), qPrintable(what));
      }
    }
  }

  // Captions of fields stacked in one column share one width, so the entries
  // start on one line.
  void stacked_captions_line_up() {
    Window w;
    show_and_wait(w.app.get());
    ServerDialog server(w.app.get(), *w.prompts, "Add source server");
    ScanDialog scan(w.app.get(), *w.prompts);
    SimpleInputDialog input(w.app.get(), "Create security group",
                            {{"Name", "a"}, {"Description", "b"}, {"Inbound ports (comma separated)", "22"},
                             {"Source CIDR", "10.0.0.0/8"}});
    const struct {
      QWidget* shown;  // the tab or dialog to show
      std::vector<LabeledEntry*> column;
    } cases[] = {
        {w->tab_conn, {w->tab_conn->e_key, w->tab_conn->e_token, w->tab_conn->e_region}},
        {w->tab_target, {w->tab_target->e_repl_type, w->tab_target->e_bw, w->tab_target->e_s3log}},
        {&server,
         {server.f_host, server.f_ip, server.f_os, server.f_osv, server.f_cpu, server.f_ram, server.f_app, server.f_env}},
        {&scan, {scan.f_user, scan.f_key, scan.f_os, scan.f_timeout}},
        {&scan, {scan.f_pass, scan.f_conc, scan.f_wave}},
        {&input, input.vars},
    };
    for (const auto& c : cases) {
      if (c.shown->isWindow()) show_and_wait(c.shown);
      else w->nb->setCurrentWidget(c.shown);
      QApplication::processEvents();
      QVERIFY2(all_equal(entry_starts(c.shown, c.column)), qPrintable(c.column.front()->label_text->text()));
    }
  }

  // A cell whose text is cut short offers its full text as a tooltip; a cell
  // that fits offers none.
  void cut_cells_have_their_full_text_as_tooltip() {
    Window w;
    load_sample(*w);
    w->nb->setCurrentWidget(w->tab_plan);
    show_and_wait(w.app.get());
    const ScrolledTree* plan = w->tab_plan->plan_tree;
    const int type_column = plan->model->column_of("type");
    const int host_column = plan->model->column_of("hostname");
    int cut = 0;
    for (int r = 0; r < plan->model->rowCount(); ++r) {
      const QString type = plan->model->row(r).values[type_column];
      const QString tip = plan->tooltip_at(r, type_column);
      // "Physical" fits the column; "Virtual (VMware vSphere/ESXi)" does not.
      if (type.startsWith("Virtual")) {
        QCOMPARE(tip, type);
        ++cut;
      } else {
        QCOMPARE(tip, QString());
      }
      QCOMPARE(plan->tooltip_at(r, host_column), QString());
    }
    QVERIFY(cut > 0);
  }

  // The network choosers keep their width whether a listing filled them or not.
  void target_choosers_keep_their_width() {
    Window w;
    w->nb->setCurrentWidget(w->tab_target);
    show_and_wait(w.app.get());
    QComboBox* subnet = w->tab_target->cmb_subnet;
    QCOMPARE(subnet->count(), 0);
    const int empty_width = subnet->width();
    QVERIFY(empty_width >= subnet->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40);
    QVERIFY(connect_simulated(*w));
    QApplication::processEvents();
    QCOMPARE(subnet->width(), empty_width);
    QCOMPARE(w->tab_target->cmb_vpc->width(), empty_width);
  }
};

VARNMOOR_GUI_TEST_MAIN(LookAndAccessTest)
#include "look_and_access_test.moc"
