// Program start: display detection, the self-check switch and the window's event loop.
#pragma once

namespace varnmoor::gui {

// Exit status when no display (or no usable GUI platform) is available.
inline constexpr int EXIT_NO_DISPLAY = 3;

// True when a window can be shown: a platform was chosen explicitly
// (QT_QPA_PLATFORM), or an X11 or Wayland display is named. Always true on
// Windows and macOS.
bool display_available();

// The text written to standard error when display_available() is false.
const char* no_display_message();

// The whole program: "--selftest" anywhere among the arguments runs the
// self-check (on the offscreen platform when there is no display); otherwise
// the window runs until closed. Answers the exit status.
int run_program(int argc, char** argv);

}  // namespace varnmoor::gui
