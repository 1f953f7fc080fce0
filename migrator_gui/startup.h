// Program start: the command line, display detection, the self-check switch and
// the window's event loop.
#pragma once

#include <QString>

namespace varnmoor::gui {

// Exit status when no display (or no usable GUI platform) is available.
inline constexpr int EXIT_NO_DISPLAY = 3;

// True when a window can be shown: a platform was chosen explicitly
// (QT_QPA_PLATFORM), or an X11 or Wayland display is named. Always true on
// Windows and macOS. A named display may still be unreachable; run_program
// finds that out when the GUI toolkit starts.
bool display_available();

// The text written to standard error when display_available() is false.
const char* no_display_message();
// The text written when the named display `display` cannot be opened;
// `reasons` are the GUI toolkit's own lines about it.
QString unreachable_display_message(const QString& display, const QString& reasons);

// The texts of --help and --version.
QString help_text();
QString version_text();

// The whole program: "--selftest" anywhere among the arguments runs the
// self-check (on the offscreen platform when there is no display or the display
// cannot be opened); otherwise --help or --version answer without a display,
// and anything else runs the window until it is closed. Answers the exit status.
int run_program(int argc, char** argv);

}  // namespace varnmoor::gui
