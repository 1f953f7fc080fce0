/*
 * Sets up a table view over a proxy over a model, and translates between uids and row numbers.
 * Rows enter through the model, the proxy sorts and filters them, and the view numbers what is
 * left. A view row and a model row are therefore different numbers once a sort or filter is
 * active, and each method here maps through the proxy before crossing from one to the other.
 */
#include "widgets/scrolled_tree.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QVBoxLayout>
#include <algorithm>

#include "widgets/accessible_names.h"
#include "widgets/elided_tip_delegate.h"

namespace varnmoor::gui {

namespace {
constexpr int ROW_HEIGHT = 22;
}

ScrolledTree::ScrolledTree(QWidget* parent, const QStringList& column_ids, const QStringList& headings,
                           const std::vector<int>& widths, int height, const QString& name)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  model = new UidTableModel(column_ids, headings, this);
  proxy = new ServerFilterProxy(model, this);
  tree = new QTableView(this);
  tree->setModel(proxy);
  delegate_ = new ElidedTipDelegate(tree);
  tree->setItemDelegate(delegate_);
  tree->setTextElideMode(Qt::ElideRight);
  if (!name.isEmpty()) name_control(tree, name);
  tree->setShowGrid(false);
  tree->setWordWrap(false);
  tree->setCornerButtonEnabled(false);
  tree->verticalHeader()->hide();
  // With fixed heights the rows are not resized to their contents, and the minimum height below
  // can be computed from ROW_HEIGHT.
  tree->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  tree->verticalHeader()->setDefaultSectionSize(ROW_HEIGHT);
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QHeaderView* header = tree->horizontalHeader();
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Unsorted (the inventory's order) until a heading is clicked.
  header->setSortIndicatorClearable(true);
  // Section -1 means no sort column. It must be set before setSortingEnabled(true), which sorts at
  // once by the header's current indicator.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  tree->setSortingEnabled(true);
  for (int c = 0; c < column_ids.size(); ++c) {
    const bool stretches = column_ids[c] == QLatin1String("status") || column_ids[c] == QLatin1String("notes");
    header->setSectionResizeMode(c, stretches ? QHeaderView::Stretch : QHeaderView::Interactive);
    // Columns beyond the end of widths keep the header's default width.
    if (c < static_cast<int>(widths.size())) tree->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
  }
  // With the default height of 14 this gives 22 * 14 + 28 = 336 pixels.
  tree->setMinimumHeight(ROW_HEIGHT * height + 28);
  layout->addWidget(tree);
}

QStringList ScrolledTree::selected_uids() const {
  std::vector<int> rows;
  // selectedRows() promises no order, so the row numbers are sorted: rows picked as 5, then 2 come
  // out as 2, 5. These are view rows, which is what uid_at() takes.
  for (const QModelIndex& index : tree->selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  QStringList uids;
  for (int r : rows) uids << uid_at(r);
  return uids;
}

QString ScrolledTree::uid_at(int view_row) const {
  // view_row must be a row the proxy shows, since an index outside it maps to no model row.
  return model->row(proxy->mapToSource(proxy->index(view_row, 0)).row()).uid;
}

void ScrolledTree::select_uids(const QStringList& uids) {
  QItemSelection selection;
  for (const QString& uid : uids) {
    const int r = model->row_of(uid);
    if (r < 0) continue;
    // A row hidden by the filter maps to an invalid index and is left out, like an unknown uid
    // above.
    const QModelIndex shown = proxy->mapFromSource(model->index(r, 0));
    if (shown.isValid()) selection.select(shown, shown.siblingAtColumn(model->columnCount() - 1));
  }
  // Replaces the old selection in one step; with no match the table ends up with nothing selected.
  tree->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ScrolledTree::set_rows(std::vector<TableRow> rows) {
  model->set_rows(std::move(rows));  // a model reset clears the selection
  tree->selectionModel()->clearSelection();
}

QString ScrolledTree::tooltip_at(int row, int column) const {
  // Takes a model row, unlike uid_at(), so it maps in the opposite direction.
  const QModelIndex shown = proxy->mapFromSource(model->index(row, column));
  return shown.isValid() ? delegate_->tip_for(tree, shown) : QString();
}

}  // namespace varnmoor::gui
