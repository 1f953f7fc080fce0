/*
 * Turns a cell's shown text into a double that a table can compare. sort_kind_of picks the kind
 * from the column's id, and sort_key hands the text to the number reader, the duration reader or
 * the table of states. The number and duration readers share number_at, which moves the caller's
 * position past the digits it takes. Text that yields no key gets infinity.
 */
#include "widgets/column_sort_keys.h"

#include <QHash>
#include <limits>
#include <string>

#include "models/enums.h"

namespace varnmoor::gui {

namespace {

// Infinity equals itself, so rows without a key tie with each other; a NaN would break the
// ordering a sort relies on.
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
  // "1,234.5" builds 1, 12, 123, 1234, then adds 5 * 0.1. A comma or point counts only with a
  // digit right after it, so "20." ends at the point, and "1.2.3" gives 1.2 with `at` left on the
  // second point.
  double value = 0.0;
  double scale = 0.0;  // place of the next decimal digit; 0 before the point
  for (; at < text.size(); ++at) {
    const QChar c = text[at];
    const bool digit_follows = at + 1 < text.size() && is_digit(text[at + 1]);
    if (is_digit(c)) {
      const int d = c.unicode() - '0';
      if (scale == 0.0) {
        value = value * 10 + d;
      } else {
        value += d * scale;
        scale /= 10;
      }
    } else if (c == QLatin1Char(',') && scale == 0.0 && digit_follows) {
      continue;
    } else if (c == QLatin1Char('.') && scale == 0.0 && digit_follows) {
      scale = 0.1;
    } else {
      break;
    }
  }
  return value;
}

// The place in the life cycle of each state's shown text (and member name).
const QHash<QString, int>& state_places() {
  static const QHash<QString, int> places = [] {
    QHash<QString, int> built;
    for (const auto& entry : enum_entries<ServerState>()) {
      // The enumerator's own number is the sort key, so reordering ServerState reorders the
      // column.
      const int place = static_cast<int>(entry.member);
      built.insert(QString::fromUtf8(entry.value.data(), static_cast<qsizetype>(entry.value.size())), place);
      built.insert(QString::fromUtf8(entry.name.data(), static_cast<qsizetype>(entry.name.size())), place);
    }
    return built;
  }();
  return places;
}

double first_number(const QString& text) {
  for (qsizetype at = 0; at < text.size(); ++at) {
    if (!is_digit(text[at])) continue;
    // Only a minus directly before the first digit counts: "-5" is negative, "- 5" is not.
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
    // Leaves `at` on the unit letter, which the next round skips as a non-digit. "9h 20m" adds 9 *
    // 3600 and 20 * 60, giving 33600.
    const double value = number_at(text, at);
    // A number that ends the text gets a null character, which matches no unit, so a bare "42" has
    // no key.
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
  // Text without digits must not come out as zero seconds, which would sort it first.
  return any ? seconds : NO_KEY;
}

}  // namespace

SortKind sort_kind_of(const QString& column_id) {
  for (const ColumnKind& column : COLUMN_KINDS) {
    if (column_id == QLatin1String(column.column_id)) return column.kind;
  }
  // Ids missing from the table sort as text, so a new numeric column needs an entry there.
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
      const auto place = state_places().constFind(text);
      return place == state_places().cend() ? NO_KEY : static_cast<double>(*place);
    }
    case SortKind::Text:
      break;
  }
  return NO_KEY;
}

}  // namespace varnmoor::gui
