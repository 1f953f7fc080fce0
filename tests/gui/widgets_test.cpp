// The reusable widgets, dialogs and table texts on their own.
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include "app/server_counts.h"
#include "dialogs/combo_dialog.h"
#include "dialogs/simple_input_dialog.h"
#include "dialogs/text_viewer.h"
#include "gui_test_support.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_tab.h"
#include "tabs/target_tab.h"
#include "widgets/labeled_entry.h"
#include "widgets/scrolled_tree.h"
#include "widgets/status_dot.h"

using namespace varnmoor;
using namespace varnmoor::gui;

// The slots build widgets or call the text functions directly, without a main window. The class
// has no fields, so one slot can be run alone.
class WidgetsTest : public QObject {
  Q_OBJECT
 private slots:
  void labeled_entry_trims_masks_and_sets() {
    QWidget parent;
    LabeledEntry plain(&parent, QStringLiteral("Region"), 16, {}, QStringLiteral("  eu-west-1 "));
    QCOMPARE(plain.get(), QStringLiteral("eu-west-1"));
    plain.set({});
    QCOMPARE(plain.get(), QString());
    QCOMPARE(plain.entry->echoMode(), QLineEdit::Normal);

    // The mask character passed here is what makes a field maskable. It starts hidden, and
    // set_masked() then switches between Password and Normal.
    LabeledEntry secret(&parent, QStringLiteral("Secret"), 44, QString(QChar(0x2022)));
    QCOMPARE(secret.entry->echoMode(), QLineEdit::Password);
    secret.set_masked(false);
    QCOMPARE(secret.entry->echoMode(), QLineEdit::Normal);
    plain.set_masked(true);  // an unmasked field never masks
    QCOMPARE(plain.entry->echoMode(), QLineEdit::Normal);
  }

  void status_dot_colours_by_state() {
    QWidget parent;
    StatusDot dot(&parent);
    QCOMPARE(dot.message(), QStringLiteral("Not connected"));
    // Until the first set() the dot has a message but no valid colour.
    QVERIFY(!dot.color().isValid());
    // "other" stands for a state the dot does not know, which falls back to the muted colour
    // instead of keeping the previous one.
    const struct {
      const char* state;
      const char* color;
    } cases[] = {{"ok", OK_GREEN}, {"warn", WARN_AMBER}, {"err", ERR_RED}, {"other", MUTED}};
    for (const auto& c : cases) {
      dot.set(QString::fromLatin1(c.state), QStringLiteral("message ") + c.state);
      QCOMPARE(dot.color(), QColor(c.color));
      QCOMPARE(dot.message(), QStringLiteral("message ") + c.state);
    }
  }

  // A change to one row (a run's progress) keeps the operator's selection; a
  // full redraw rebuilds every row and drops it, so no hidden selection remains.
  void scrolled_tree_selection_survives_row_updates_only() {
    QWidget parent;
    ScrolledTree table(&parent, {"hostname", "state"}, {"Hostname", "State"}, {150, 150});
    std::vector<TableRow> rows;
    for (int i = 0; i < 5; ++i) rows.push_back({QStringLiteral("h%1|10.0.0.%1").arg(i), {QStringLiteral("h%1").arg(i), "PLANNED"}, {}});
    table.set_rows(rows);
    table.select_uids({"h1|10.0.0.1", "h3|10.0.0.3"});
    // The spy starts after the first set_rows(), so that call's own redraw cannot be counted as a
    // reset.
    QSignalSpy resets(table.model, &QAbstractItemModel::modelReset);

    // A known uid is updated in place: row 3 keeps its position, its state text changes, and the
    // "accent" tag gives the text colour. A model reset here would make the view lose its
    // selection.
    table.model->upsert({"h3|10.0.0.3", {"h3", "REPLICATING"}, "accent"});
    QCOMPARE(resets.count(), 0);
    QCOMPARE(table.selected_uids(), QStringList({"h1|10.0.0.1", "h3|10.0.0.3"}));
    QCOMPARE(table.model->data(table.model->index(3, 1), Qt::DisplayRole).toString(), QStringLiteral("REPLICATING"));
    QCOMPARE(table.model->data(table.model->index(3, 1), Qt::ForegroundRole).value<QColor>(), QColor(ACCENT_DARK));

    // An unknown uid is appended, so after rows 0 to 4 it lands at index 5.
    table.model->upsert({"new|10.0.0.9", {"new", "PLANNED"}, {}});
    QCOMPARE(table.model->rowCount(), 6);
    QCOMPARE(table.model->row_of("new|10.0.0.9"), 5);

    // Removing the first row moves h3 from index 3 to 2. The selection has to move along with the
    // rows, or it would point at their neighbours.
    table.model->remove("h0|10.0.0.0");
    QCOMPARE(table.model->row_of("h3|10.0.0.3"), 2);
    QCOMPARE(table.selected_uids(), QStringList({"h1|10.0.0.1", "h3|10.0.0.3"}));

    // Even identical rows drop the selection. Both the uids and the view's selection model are
    // checked, so that neither can keep rows the other no longer reports.
    table.set_rows(rows);  // the same rows, redrawn
    QCOMPARE(table.selected_uids(), QStringList());
    QVERIFY(!table.tree->selectionModel()->hasSelection());
  }

  void simple_input_dialog_ok_and_cancel() {
    // vars and result follow the order of the field list. The edited first field comes back
    // trimmed, "  7 " as "7", and the untouched second one returns its initial "5".
    SimpleInputDialog ok(nullptr, "Set wave", {{"Wave number", "1"}, {"Priority (1 = first)", "5"}});
    QVERIFY(ok.btn_ok->isDefault());
    ok.vars[0]->set("  7 ");
    ok.btn_ok->click();
    QCOMPARE(*ok.result, QStringList({"7", "5"}));

    // Cancel and Escape both leave result unset, which a caller can tell apart from an accepted
    // dialog with empty texts.
    SimpleInputDialog cancelled(nullptr, "Set wave", {{"Wave number", "1"}});
    cancelled.btn_cancel->click();
    QVERIFY(!cancelled.result);
    SimpleInputDialog escaped(nullptr, "Set wave", {{"Wave number", "1"}});
    escaped.show();
    QTest::keyClick(&escaped, Qt::Key_Escape);
    QVERIFY(!escaped.result);
  }

  // Enter presses the accent button of every dialog; every button takes focus by Tab.
  void enter_presses_the_accent_button() {
    SimpleInputDialog input(nullptr, "Create key pair", {{"Key pair name", "k"}});
    // The dialog has to be shown first, because QDialog presses its default button on Enter only
    // if that button is visible. The key goes to the line edit, which passes it on to the dialog.
    input.show();
    QTest::keyClick(input.vars[0]->entry, Qt::Key_Return);
    QCOMPARE(*input.result, QStringList({"k"}));
    ComboDialog combo(nullptr, "Set migration method", "Method", {"MGN", "EC2"}, "EC2");
    combo.show();
    QTest::keyClick(&combo, Qt::Key_Enter);
    QCOMPARE(*combo.result, QStringLiteral("EC2"));
    // focusPolicy() is a set of flags, so the test masks out the Tab bit instead of comparing with
    // one exact policy.
    for (QPushButton* button : {input.btn_ok, input.btn_cancel, combo.btn_ok, combo.btn_cancel})
      QVERIFY(button->focusPolicy() & Qt::TabFocus);
  }

  void combo_dialog_takes_typed_text_and_initial_choice() {
    ComboDialog typed(nullptr, "Set target instance type", "Instance type", {"m5.large", "m5.xlarge"}, "m5.large");
    QCOMPARE(typed.cmb->currentText(), QStringLiteral("m5.large"));
    // The combo box is editable: text outside the list is accepted and trimmed.
    typed.cmb->setEditText("  x9.custom ");
    typed.btn_ok->click();
    QCOMPARE(*typed.result, QStringLiteral("x9.custom"));

    // Without an initial choice the first entry is preselected, and with no entries the text stays
    // empty.
    ComboDialog first(nullptr, "t", "c", {"MGN", "VMIE"});
    QCOMPARE(first.cmb->currentText(), QStringLiteral("MGN"));
    ComboDialog empty(nullptr, "t", "c", {});
    QCOMPARE(empty.cmb->currentText(), QString());
    empty.btn_cancel->click();
    QVERIFY(!empty.result);
  }

  void text_viewer_copies_the_given_text() {
    auto* viewer = new TextViewer(nullptr, "Commands", "line one\nline two");
    // The copy button must deliver the text passed to the constructor, so the view is overwritten
    // first to make the two differ.
    viewer->view->setPlainText("typed over");
    viewer->btn_copy->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("line one\nline two"));
    viewer->close();
  }

  void table_texts() {
    // Amounts lose their decimals and are grouped by thousands. 1234.5 gives "1,234", so a half is
    // not rounded up here.
    const struct {
      double value;
      const char* text;
    } money[] = {{0, "0"}, {999.4, "999"}, {1234.5, "1,234"}, {1234567.0, "1,234,567"}, {70.08, "70"}};
    for (const auto& c : money) QCOMPARE(thousands(c.value), QString::fromUtf8(c.text));

    QCOMPARE(progress_cells(0), QString(10, QChar(0x2591)) + QStringLiteral(" 0%"));
    // The bar has ten cells and fills only complete tens, while the label rounds to the nearest
    // percent: 37.6 gives 3 full cells, 7 light ones and "38%".
    QCOMPARE(progress_cells(37.6), QString(3, QChar(0x2588)) + QString(7, QChar(0x2591)) + QStringLiteral(" 38%"));
    QCOMPARE(progress_cells(100), QString(10, QChar(0x2588)) + QStringLiteral(" 100%"));

    // Numbers below 1 are raised to 1, and text that is not a number, or is empty, falls back to
    // 3. Spaces around a number are ignored.
    const struct {
      const char* text;
      int value;
    } concurrency[] = {{"0", 1}, {"-4", 1}, {"25", 25}, {"abc", 3}, {"", 3}, {" 7 ", 7}};
    for (const auto& c : concurrency) QCOMPARE(concurrency_of(QString::fromLatin1(c.text)), c.value);
  }

  void every_state_counts_in_exactly_one_tile() {
    // A failed test counts as Failed just like a failed migration, and a cutover being finalized
    // is still Running, not Migrated. Passed tests, cancelled servers and terminated targets all
    // count as Queued.
    QCOMPARE(tile_of(ServerState::TEST_FAILED), Tile::Failed);
    QCOMPARE(tile_of(ServerState::FAILED), Tile::Failed);
    QCOMPARE(tile_of(ServerState::COMPLETED), Tile::Migrated);
    QCOMPARE(tile_of(ServerState::REPLICATING), Tile::Running);
    QCOMPARE(tile_of(ServerState::CUTOVER_FINALIZING), Tile::Running);
    QCOMPARE(tile_of(ServerState::TEST_PASSED), Tile::Queued);
    QCOMPARE(tile_of(ServerState::CANCELLED), Tile::Queued);
    QCOMPARE(tile_of(ServerState::TARGET_TERMINATED), Tile::Queued);
  }

  void target_texts_and_port_rules() {
    // A VPC with an empty name shows "(untagged)", but a security group with an empty name shows
    // nothing in its place, which leaves the leading space in the text below.
    QCOMPARE(vpc_display(VpcInfo{"vpc-1", "10.0.0.0/16", "", false}), QStringLiteral("(untagged) [vpc-1] 10.0.0.0/16"));
    QCOMPARE(subnet_display(SubnetInfo{"subnet-1", "vpc-1", "10.0.1.0/24", "us-east-1a", "app", 250}),
             QStringLiteral("app [subnet-1] us-east-1a 10.0.1.0/24 (250 free)"));
    QCOMPARE(security_group_display(SecurityGroupInfo{"sg-1", "", "vpc-1", "web"}), QStringLiteral(" [sg-1] web"));

    QStringList skipped;
    // The text is split at commas and each piece trimmed. The blank piece between two commas is
    // dropped silently, while "abc" is reported in skipped, and 22 and 443 become rules in the
    // order typed.
    const auto rules = port_rules(" 22, abc, , 443 ", "10.0.0.0/8", &skipped);
    QCOMPARE(skipped, QStringList({"abc"}));
    // QCOMPARE leaves the test on a mismatch, so the indexing below cannot run past the end.
    QCOMPARE(rules.size(), std::size_t{2});
    // A single port gives a range with equal ends. The outer parentheses keep the macro from
    // splitting its arguments at the commas inside the braces.
    QCOMPARE(rules[0], (SecurityGroupRule{"tcp", 22, 22, "10.0.0.0/8", "migrated 22"}));
    QCOMPARE(rules[1].from_port, 443);
  }
};

// The .moc file is included after the class because Q_OBJECT is used in a .cpp file: the generated
// code needs the class definition in the same translation unit.
VARNMOOR_GUI_TEST_MAIN(WidgetsTest)
#include "widgets_test.moc"
