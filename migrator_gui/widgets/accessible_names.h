// What a screen reader reads of the window's controls.
//
// Every control is named after the caption an operator sees beside it: the
// caption becomes its buddy (Alt with an underlined letter moves there, and the
// labelled-by relation points at it) and its accessible name.
//
// Combo boxes are the exception a screen reader expects: it announces their
// caption from the labelled-by relation and reads the current choice as the
// name and the text. One interface serves every QComboBox of the program,
// including ones created or filled later; it is installed with the window.
//
// The status bar's label reads as a status bar whose name and text are the
// message it shows.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace varnmoor::gui {

// Installs the interfaces above; idempotent. Call before the first widget exists.
void install_accessibility();
// Makes `caption` the buddy of `control` and names `control` after the caption's
// text (mnemonic markers, outer blanks and a trailing colon removed).
void name_by_caption(QLabel* caption, QWidget* control);
// Names a control that has no caption of its own (a table, a progress bar).
void name_control(QWidget* control, const QString& name);
// Makes `label` the window's status bar for assistive technologies.
void expose_as_status(QLabel* label);
// Shows `message` in that status bar and tells assistive technologies, whose
// cached name of it would otherwise go stale.
void show_status(QLabel* label, const QString& message);
// "  Mode: " -> "Mode"; "&Region" -> "Region".
QString caption_name(const QString& caption_text);

}  // namespace varnmoor::gui
