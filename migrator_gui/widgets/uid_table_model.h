// A table model whose rows are keyed by server uid.
//
// A full redraw is one model reset; a change to one server is one dataChanged
// for its row, so the view keeps its selection and scroll position. Lookup of a
// row by uid is constant time. Each row's numeric sort keys (column_sort_keys.h)
// are worked out as it is stored. Window thread only.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "widgets/column_sort_keys.h"

namespace varnmoor::gui {

struct TableRow {
  QString uid;
  QStringList values;  // one text per column
  QString tag;         // "ok", "err", "warn", "muted", "accent" or empty
};

class UidTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  UidTableModel(QStringList column_ids, QStringList headings, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Replaces every row (one reset).
  void set_rows(std::vector<TableRow> rows);
  // Updates the row of `row.uid` in place, or appends it when there is none.
  void upsert(TableRow row);
  // Removes the row of `uid` when present.
  void remove(const QString& uid);

  bool contains(const QString& uid) const { return index_.contains(uid); }
  int row_of(const QString& uid) const { return index_.value(uid, -1); }
  const TableRow& row(int r) const { return rows_[static_cast<std::size_t>(r)]; }
  // The row of `uid`; nullptr when the table has none.
  const TableRow* find(const QString& uid) const;
  const QStringList& column_ids() const { return column_ids_; }
  int column_of(const QString& column_id) const { return column_ids_.indexOf(column_id); }
  SortKind column_kind(int column) const { return kinds_[static_cast<std::size_t>(column)]; }
  // The numeric key of a cell whose column is not text.
  double sort_key(int row, int column) const {
    return keys_[static_cast<std::size_t>(row) * kinds_.size() + static_cast<std::size_t>(column)];
  }

 private:
  void reindex();
  // Writes the keys of `row` at row number `at` (keys_ already holds room for it).
  void store_keys(std::size_t at, const TableRow& row);

  QStringList column_ids_;
  QStringList headings_;
  std::vector<TableRow> rows_;
  QHash<QString, int> index_;
  std::vector<SortKind> kinds_;  // per column
  std::vector<double> keys_;     // row-major, kinds_.size() per row
};

}  // namespace varnmoor::gui
