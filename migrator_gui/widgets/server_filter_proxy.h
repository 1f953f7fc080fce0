// The sorted, filtered view of a UidTableModel that every table of the window shows.
//
// Sorting compares the model's numeric keys for number, duration and state
// columns and the texts (case-insensitively) for the others. The filter matches
// the typed text, case-insensitively, against the host name, IP address, OS,
// notes and state of the row's server (found through a lookup, since a table
// need not show all of them), and keeps only servers whose state the chosen
// StateFilter shows. With no text and "All" every row passes at once.
// Window thread only.
#pragma once

#include <QSortFilterProxyModel>
#include <functional>
#include <string>

#include "models/source_server.h"
#include "widgets/state_filters.h"

namespace varnmoor::gui {

class UidTableModel;

// The record of a row's uid; nullptr when there is none.
using ServerLookup = std::function<const SourceServer*(const std::string& uid)>;

class ServerFilterProxy : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit ServerFilterProxy(UidTableModel* source, QObject* parent = nullptr);

  void set_lookup(ServerLookup lookup);
  // The text typed into the filter box (surrounding blanks ignored).
  void set_text(const QString& text);
  // The chooser's entry; nullptr shows every state.
  void set_state_filter(const StateFilter* filter);
  const QString& text() const { return text_; }
  const StateFilter* state_filter() const { return state_filter_; }
  bool filtering() const { return !needle_.empty() || state_filter_; }

  UidTableModel* table() const { return table_; }

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  void refilter();
  bool server_matches(const SourceServer& server) const;
  bool row_matches(int source_row) const;

  UidTableModel* table_;
  ServerLookup lookup_;
  QString text_;
  std::string needle_;  // text_ in UTF-8, ASCII letters folded to lower case
  const StateFilter* state_filter_ = nullptr;
};

// Whether `haystack` holds `needle_folded` (ASCII letters already lower case),
// ignoring the case of ASCII letters.
bool contains_folded(std::string_view haystack, std::string_view needle_folded);

}  // namespace varnmoor::gui
