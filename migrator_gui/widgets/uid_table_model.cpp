/*
 * Keeps the rows of a flat table in a vector, next to a hash from uid to row number and a flat
 * array of numeric sort keys. Replacing, adding and removing rows changes all three between Qt's
 * begin and end calls, so an attached view never reads them half changed. A row that already
 * exists is overwritten where it stands and announced by dataChanged, which leaves the row numbers
 * and the hash as they were. Reads by uid go through the hash first, reads by cell straight to the
 * vector.
 */
#include "widgets/uid_table_model.h"

#include "constants.h"

namespace varnmoor::gui {

UidTableModel::UidTableModel(QStringList column_ids, QStringList headings, QObject* parent)
    : QAbstractTableModel(parent), column_ids_(std::move(column_ids)), headings_(std::move(headings)) {
  // The number of kinds is the stride of keys_, so it is fixed here, before a row can arrive.
  for (const QString& id : column_ids_) kinds_.push_back(sort_kind_of(id));
}

int UidTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells have no children; answering 0 keeps views from treating
  // the table as a tree.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int UidTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : column_ids_.size(); }

QVariant UidTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TableRow& r = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      // A row may hold fewer texts than there are columns; the missing cells show empty.
      return index.column() < r.values.size() ? r.values[index.column()] : QString();
    case Qt::ForegroundRole: {
      const QColor color = tag_color(r.tag);
      return color.isValid() ? QVariant(color) : QVariant();
    }
    case Qt::UserRole:
      return r.uid;
    default:
      return {};
  }
}

QVariant UidTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < headings_.size()) return headings_[section];
  return {};
}

void UidTableModel::set_rows(std::vector<TableRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  // store_keys writes through a raw pointer, so the room must exist first: 3 rows of 4 columns
  // need 12 keys.
  keys_.assign(rows_.size() * kinds_.size(), 0.0);
  for (std::size_t i = 0; i < rows_.size(); ++i) store_keys(i, rows_[i]);
  reindex();
  endResetModel();
}

void UidTableModel::upsert(TableRow row) {
  const int at = row_of(row.uid);
  if (at >= 0) {
    // The keys are read from the row before the move below empties it.
    store_keys(static_cast<std::size_t>(at), row);
    rows_[static_cast<std::size_t>(at)] = std::move(row);
    emit dataChanged(index(at, 0), index(at, columnCount() - 1));
    return;
  }
  const int end = rowCount();
  beginInsertRows({}, end, end);
  // The uid is taken before the row is moved; `end` is the number the row gets from push_back.
  index_.insert(row.uid, end);
  keys_.resize(keys_.size() + kinds_.size());
  store_keys(static_cast<std::size_t>(end), row);
  rows_.push_back(std::move(row));
  endInsertRows();
}

void UidTableModel::remove(const QString& uid) {
  const int at = row_of(uid);
  if (at < 0) return;
  beginRemoveRows({}, at, at);
  rows_.erase(rows_.begin() + at);
  // With 4 columns, removing row 2 drops keys 8 to 11.
  const auto first_key = keys_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(at) * kinds_.size());
  keys_.erase(first_key, first_key + static_cast<std::ptrdiff_t>(kinds_.size()));
  // Every row behind the removed one moved up by one, so the stored row numbers are rebuilt; the
  // cost grows with the table.
  reindex();
  endRemoveRows();
}

const TableRow* UidTableModel::find(const QString& uid) const {
  const int at = row_of(uid);
  return at < 0 ? nullptr : &rows_[static_cast<std::size_t>(at)];
}

void UidTableModel::store_keys(std::size_t at, const TableRow& row) {
  double* keys = keys_.data() + at * kinds_.size();
  for (std::size_t c = 0; c < kinds_.size(); ++c) {
    // The slot of a text column keeps its 0.0 and carries no meaning.
    if (kinds_[c] == SortKind::Text) continue;
    const QString text = static_cast<qsizetype>(c) < row.values.size() ? row.values[static_cast<qsizetype>(c)] : QString();
    keys[c] = gui::sort_key(kinds_[c], text);
  }
}

void UidTableModel::reindex() {
  index_.clear();
  index_.reserve(static_cast<qsizetype>(rows_.size()));
  // insert replaces an existing entry, so of two rows with the same uid the later one is found.
  for (std::size_t i = 0; i < rows_.size(); ++i) index_.insert(rows_[i].uid, static_cast<int>(i));
}

}  // namespace varnmoor::gui
