// Names that a screen reader announces for the window's controls.
//
// Every control is named after the caption an operator sees beside it: the
// caption becomes its buddy (Alt with an underlined letter moves there, and the
// label-for relation points at it) and its accessible name. Qt's own combo-box
// interface on Linux answers its current value as its name, so combo boxes
// named here get an interface that answers the caption instead.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace varnmoor::gui {

// Makes `caption` the buddy of `control` and names `control` after the caption's
// text (mnemonic markers, outer blanks and a trailing colon removed).
void name_by_caption(QLabel* caption, QWidget* control);
// Names a control that has no caption of its own (a table, a progress bar).
void name_control(QWidget* control, const QString& name);
// "  Mode: " -> "Mode"; "&Region" -> "Region".
QString caption_name(const QString& caption_text);

}  // namespace varnmoor::gui
