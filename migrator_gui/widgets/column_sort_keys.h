// How each column of the window's tables sorts: text, a number, a duration or
// a server state.
//
// The model works out a row's numeric keys once, when the row is stored, so a
// sort of ten thousand rows compares doubles instead of parsing texts.
#pragma once

#include <QString>

namespace varnmoor::gui {

enum class SortKind { Text, Number, Duration, State };

// The kind of the column with id `column_id` ("cpu" a number, "sync" a
// duration, "state" a state, "hostname" text ...).
SortKind sort_kind_of(const QString& column_id);

// The key a cell of `kind` sorts by: the first number in the text ("1,234.5",
// "██░░ 20%"), the seconds of "1d 5h" / "9h 20m" / "42s", or the state's place
// in the life cycle. Text that holds none sorts after every number (infinity).
double sort_key(SortKind kind, const QString& text);

}  // namespace varnmoor::gui
