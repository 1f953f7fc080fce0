/*
 * Keeps the rows in a vector for the view and a hash from uid to row number for lookups. Each
 * change must leave both in step, and runs between the begin and end calls of the model or emits
 * dataChanged, so that attached views follow.
 */
#include "widgets/uid_table_model.h"

#include "constants.h"

namespace varnmoor::gui {

UidTableModel::UidTableModel(QStringList column_ids, QStringList headings, QObject* parent)
    : QAbstractTableModel(parent), column_ids_(std::move(column_ids)), headings_(std::move(headings)) {}

int UidTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent means a cell, and cells of a flat table have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int UidTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : column_ids_.size(); }

QVariant UidTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TableRow& r = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      // A row with fewer values than columns shows empty text in the rest.
      return index.column() < r.values.size() ? r.values[index.column()] : QString();
    case Qt::ForegroundRole: {
      const QColor color = tag_color(r.tag);
      // An empty QVariant leaves the text in the view's default colour.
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
  reindex();
  endResetModel();
}

void UidTableModel::upsert(TableRow row) {
  const int at = row_of(row.uid);
  if (at >= 0) {
    rows_[static_cast<std::size_t>(at)] = std::move(row);
    emit dataChanged(index(at, 0), index(at, columnCount() - 1));
    return;
  }
  const int end = rowCount();
  beginInsertRows({}, end, end);
  // The uid is indexed before the row is moved into the vector, because `row.uid` can no longer be
  // relied on afterwards.
  index_.insert(row.uid, end);
  rows_.push_back(std::move(row));
  endInsertRows();
}

void UidTableModel::remove(const QString& uid) {
  const int at = row_of(uid);
  if (at < 0) return;
  beginRemoveRows({}, at, at);
  rows_.erase(rows_.begin() + at);
  // Rows behind the removed one move up: after removing b from a, b, c, the row number of c drops
  // from 2 to 1.
  reindex();
  endRemoveRows();
}

// The pointer refers into the row vector, so use it before the next insertion, removal or reset.
const TableRow* UidTableModel::find(const QString& uid) const {
  const int at = row_of(uid);
  return at < 0 ? nullptr : &rows_[static_cast<std::size_t>(at)];
}

void UidTableModel::reindex() {
  index_.clear();
  index_.reserve(static_cast<qsizetype>(rows_.size()));
  // If a uid occurs twice, the later row wins, since insert() replaces the earlier entry.
  for (std::size_t i = 0; i < rows_.size(); ++i) index_.insert(rows_[i].uid, static_cast<int>(i));
}

}  // namespace varnmoor::gui
