// The one application style sheet, built from the colour and font constants.
//
// Widgets opt into a role with a dynamic property: buttons with accent=true;
// captions with role = "card", "sub" or "section"; text views with mono=true
// for the fixed-width font.
#pragma once

#include <QString>

class QWidget;

namespace varnmoor::gui {

QString build_style_sheet();

// Marks a push button as an accent button (orange, bold, white text).
void make_accent(QWidget* button);
// Gives a caption one of the roles "card", "sub" or "section".
void set_role(QWidget* caption, const char* role);
// Shows `widget` in MONO. The style sheet's font-family for every widget would
// override a font set with setFont, so the font is a style-sheet role too.
void use_mono_font(QWidget* widget);

}  // namespace varnmoor::gui
