#include "widgets/column_sort_keys.h"

#include <limits>
#include <string>

#include "constants.h"
#include "models/enums.h"

namespace varnmoor::gui {

namespace {

constexpr double NO_KEY = std::numeric_limits<double>::infinity();

struct ColumnKind {
  const char* column_id;
  SortKind kind;
};
constexpr ColumnKind COLUMN_KINDS[] = {
    {"cpu", SortKind::Number},  {"ram", SortKind::Number},      {"disk", SortKind::Number},
    {"wave", SortKind::Number}, {"prio", SortKind::Number},     {"cost", SortKind::Number},
    {"progress", SortKind::Number}, {"sync", SortKind::Duration}, {"state", SortKind::State},
};

bool is_digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Reads the digits (with thousands commas and one decimal point) from `at`.
double number_at(const QString& text, qsizetype& at) {
  QString digits;
  bool point = false;
  for (; at < text.size(); ++at) {
    const QChar c = text[at];
    if (is_digit(c)) digits += c;
    else if (c == QLatin1Char(',') && at + 1 < text.size() && is_digit(text[at + 1])) continue;
    else if (c == QLatin1Char('.') && !point && at + 1 < text.size() && is_digit(text[at + 1])) {
      point = true;
      digits += c;
    } else break;
  }
  return digits.toDouble();
}

double first_number(const QString& text) {
  for (qsizetype at = 0; at < text.size(); ++at) {
    if (!is_digit(text[at])) continue;
    const bool negative = at > 0 && text[at - 1] == QLatin1Char('-');
    const double value = number_at(text, at);
    return negative ? -value : value;
  }
  return NO_KEY;
}

// "1d 5h", "9h 20m", "3m 10s", "42s"; "over 100 years" sorts last.
double duration_seconds(const QString& text) {
  double seconds = 0.0;
  bool any = false;
  for (qsizetype at = 0; at < text.size();) {
    if (!is_digit(text[at])) {
      ++at;
      continue;
    }
    const double value = number_at(text, at);
    const QChar unit = at < text.size() ? text[at] : QChar();
    double scale = 0.0;
    if (unit == QLatin1Char('d')) scale = 86400.0;
    else if (unit == QLatin1Char('h')) scale = 3600.0;
    else if (unit == QLatin1Char('m')) scale = 60.0;
    else if (unit == QLatin1Char('s')) scale = 1.0;
    else return NO_KEY;  // not a duration ("over 100 years")
    seconds += value * scale;
    any = true;
  }
  return any ? seconds : NO_KEY;
}

}  // namespace

SortKind sort_kind_of(const QString& column_id) {
  for (const ColumnKind& column : COLUMN_KINDS) {
    if (column_id == QLatin1String(column.column_id)) return column.kind;
  }
  return SortKind::Text;
}

double sort_key(SortKind kind, const QString& text) {
  switch (kind) {
    case SortKind::Number:
      return first_number(text);
    case SortKind::Duration:
      return duration_seconds(text);
    case SortKind::State: {
      // An unknown text must not read as the first state.
      const int unknown = std::numeric_limits<int>::max();
      const auto state = coerce_text(ss(text), static_cast<ServerState>(unknown));
      return static_cast<int>(state) == unknown ? NO_KEY : static_cast<double>(static_cast<int>(state));
    }
    case SortKind::Text:
      break;
  }
  return NO_KEY;
}

}  // namespace varnmoor::gui
