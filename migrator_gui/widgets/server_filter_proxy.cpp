#include "widgets/server_filter_proxy.h"

#include "constants.h"
#include "widgets/uid_table_model.h"

namespace varnmoor::gui {

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folded(std::string text) {
  for (char& c : text) c = fold(c);
  return text;
}

}  // namespace

bool contains_folded(std::string_view haystack, std::string_view needle_folded) {
  if (needle_folded.empty()) return true;
  if (needle_folded.size() > haystack.size()) return false;
  const std::size_t last = haystack.size() - needle_folded.size();
  for (std::size_t at = 0; at <= last; ++at) {
    std::size_t i = 0;
    while (i < needle_folded.size() && fold(haystack[at + i]) == needle_folded[i]) ++i;
    if (i == needle_folded.size()) return true;
  }
  return false;
}

ServerFilterProxy::ServerFilterProxy(UidTableModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), table_(source) {
  setSourceModel(source);
  setDynamicSortFilter(true);
}

// One layout change for the whole table: invalidateFilter() would tell the
// view of every run of rows that left or came back, each costing it a pass
// over its rows, which at ten thousand scattered rows is slower than a reset.
void ServerFilterProxy::refilter() { invalidate(); }

void ServerFilterProxy::set_lookup(ServerLookup lookup) {
  lookup_ = std::move(lookup);
  refilter();
}

void ServerFilterProxy::set_text(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed == text_) return;
  text_ = trimmed;
  needle_ = folded(ss(trimmed));
  refilter();
}

void ServerFilterProxy::set_state_filter(const StateFilter* filter) {
  // "All" filters nothing: every row then passes without a look-up.
  if (filter && filter == &state_filters().front()) filter = nullptr;
  if (filter == state_filter_) return;
  state_filter_ = filter;
  refilter();
}

bool ServerFilterProxy::server_matches(const SourceServer& server) const {
  if (state_filter_ && !state_filter_->shows(server)) return false;
  if (needle_.empty()) return true;
  if (contains_folded(server.hostname, needle_) || contains_folded(server.ip_address, needle_) ||
      contains_folded(server.os_name, needle_) || contains_folded(server.os_version, needle_) ||
      contains_folded(server.notes, needle_) || contains_folded(enum_value(server.state), needle_)) {
    return true;
  }
  // "Ubuntu 22" spans the OS name and version, as the inventory shows them.
  return needle_.find(' ') != std::string::npos &&
         contains_folded(server.os_name + " " + server.os_version, needle_);
}

// A row whose server the lookup no longer knows: its own texts and state column.
bool ServerFilterProxy::row_matches(int source_row) const {
  const TableRow& row = table_->row(source_row);
  const int state_column = table_->column_of(QStringLiteral("state"));
  if (state_filter_) {
    if (state_column < 0 || state_column >= row.values.size()) return false;
    SourceServer shown;  // all that is left of it: the state its row shows
    shown.state = coerce_text(ss(row.values[state_column]), ServerState::DISCOVERED);
    if (!state_filter_->shows(shown)) return false;
  }
  if (needle_.empty()) return true;
  for (const QString& value : row.values) {
    if (contains_folded(ss(value), needle_)) return true;
  }
  return false;
}

bool ServerFilterProxy::filterAcceptsRow(int source_row, const QModelIndex&) const {
  if (!filtering()) return true;
  if (lookup_) {
    if (const SourceServer* server = lookup_(ss(table_->row(source_row).uid))) return server_matches(*server);
  }
  return row_matches(source_row);
}

bool ServerFilterProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const int column = left.column();
  const int a = left.row();
  const int b = right.row();
  if (table_->column_kind(column) != SortKind::Text) {
    const double ka = table_->sort_key(a, column);
    const double kb = table_->sort_key(b, column);
    if (ka != kb) return ka < kb;
  } else {
    const QStringList& va = table_->row(a).values;
    const QStringList& vb = table_->row(b).values;
    const QString ta = column < va.size() ? va[column] : QString();
    const QString tb = column < vb.size() ? vb[column] : QString();
    const int order = ta.compare(tb, Qt::CaseInsensitive);
    if (order != 0) return order < 0;
  }
  return a < b;  // equal keys keep the inventory's order
}

}  // namespace varnmoor::gui
