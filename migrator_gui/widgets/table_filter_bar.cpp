/*
 * Connects a filter box and a state chooser to a table's proxy and keeps a count of the rows
 * shown. The widgets hold the filter's input: clear_text() and show_state() change a widget, and
 * its change signal then updates the proxy. The proxy refilters and signals the new layout, which
 * brings control back to show_count().
 */
#include "widgets/table_filter_bar.h"

#include <QShortcut>

#include "app/inventory_map.h"
#include "style_sheet.h"
#include "widgets/accessible_names.h"
#include "widgets/scrolled_tree.h"

namespace varnmoor::gui {

TableFilterBar::TableFilterBar(QWidget* parent, ScrolledTree* table, const InventoryMap& servers, const QString& what)
    : QWidget(parent), table_(table) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(6);
  e_filter = new QLineEdit(this);
  e_filter->setPlaceholderText(QStringLiteral("Filter (host, IP, OS, state)\u2026"));
  e_filter->setMinimumWidth(260);
  name_control(e_filter, QStringLiteral("Filter the ") + what + QStringLiteral(" table"));
  auto* state_caption = new QLabel(QStringLiteral("State"), this);
  cmb_state = new QComboBox(this);
  for (const StateFilter& filter : state_filters()) cmb_state->addItem(QString::fromLatin1(filter.label));
  name_by_caption(state_caption, cmb_state);
  lbl_showing = new QLabel(this);
  set_role(lbl_showing, "sub");
  row_->addWidget(e_filter);
  row_->addWidget(state_caption);
  row_->addWidget(cmb_state);
  row_->addWidget(lbl_showing);
  row_->addStretch(1);

  ServerFilterProxy* proxy = table_->proxy;
  // Captures the map by reference, so each look-up sees the current records and not a copy from
  // construction.
  proxy->set_lookup([&servers](const std::string& uid) { return servers.find(uid); });
  connect(e_filter, &QLineEdit::textChanged, this, [proxy](const QString& text) { proxy->set_text(text); });
  // The label is looked up again in the table that filled the chooser. "All" finds the first
  // entry, which the proxy treats as no filter.
  connect(cmb_state, &QComboBox::currentTextChanged, this,
          [proxy](const QString& label) { proxy->set_state_filter(state_filter_named(label)); });
  for (QWidget* target : {static_cast<QWidget*>(e_filter), static_cast<QWidget*>(table_->tree)}) {
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), target);
    // Limits each shortcut to its own widget having the focus. With a wider context the two Escape
    // keys would be ambiguous and neither would fire activated.
    escape->setContext(Qt::WidgetShortcut);
    connect(escape, &QShortcut::activated, this, &TableFilterBar::clear_text);
  }
  // The caption follows every change of either side; each is a constant-time count.
  for (QAbstractItemModel* model : {static_cast<QAbstractItemModel*>(proxy), static_cast<QAbstractItemModel*>(table_->model)}) {
    // Both models are watched because a new row the filter hides changes just the total: "showing
    // 3 of 10" becomes "showing 3 of 11" without the proxy inserting a row.
    connect(model, &QAbstractItemModel::rowsInserted, this, &TableFilterBar::show_count);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TableFilterBar::show_count);
    connect(model, &QAbstractItemModel::modelReset, this, &TableFilterBar::show_count);
    // Needed for filter changes, which the proxy announces as one layout change and not as rows
    // removed or inserted.
    connect(model, &QAbstractItemModel::layoutChanged, this, &TableFilterBar::show_count);
  }
  show_count();
}

bool TableFilterBar::show_state(const QString& label) {
  const int at = cmb_state->findText(label);
  if (at < 0) return false;
  // Filters through currentTextChanged; if the entry is already chosen, no signal follows and the
  // filter stays as it is.
  cmb_state->setCurrentIndex(at);
  return true;
}

// Leaves the state chooser alone, so a chosen state still filters after Escape.
void TableFilterBar::clear_text() { e_filter->clear(); }

void TableFilterBar::focus_filter() {
  e_filter->setFocus(Qt::ShortcutFocusReason);
  e_filter->selectAll();
}

void TableFilterBar::show_count() {
  const int total = table_->model->rowCount();
  const int shown = table_->proxy->rowCount();
  lbl_showing->setText(QStringLiteral("showing ") + QString::number(shown) + QStringLiteral(" of ") +
                       QString::number(total));
}

}  // namespace varnmoor::gui
