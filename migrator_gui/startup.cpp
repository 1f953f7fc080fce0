#include "startup.h"

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/migration_app.h"
#include "constants.h"
#include "selftest.h"
#include "style_sheet.h"

namespace varnmoor::gui {

namespace {

bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool has_selftest_switch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--selftest") == 0) return true;
  }
  return false;
}

}  // namespace

bool display_available() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  return true;
#else
  return env_set("QT_QPA_PLATFORM") || env_set("DISPLAY") || env_set("WAYLAND_DISPLAY");
#endif
}

const char* no_display_message() {
  return "varnmoor: no display found - the Varnmoor window needs a graphical desktop (Qt 6 Widgets).\n"
         "  - On a desktop session, start it from a terminal of that session (DISPLAY or WAYLAND_DISPLAY must be set).\n"
         "  - Over SSH, connect with X forwarding (ssh -X) or run it under a virtual display: xvfb-run varnmoor\n"
         "  - If the Qt 6 runtime is missing, install it:\n"
         "      Debian/Ubuntu: sudo apt install qt6-base-dev    Fedora: sudo dnf install qt6-qtbase-devel\n"
         "      Arch: sudo pacman -S qt6-base    macOS: brew install qt@6    Windows: the Qt online installer (qt.io)\n"
         "  - The headless self-check needs no display: varnmoor --selftest\n";
}

int run_program(int argc, char** argv) {
  const bool selftest = has_selftest_switch(argc, argv);
  if (!display_available()) {
    if (!selftest) {
      std::cerr << no_display_message();
      return EXIT_NO_DISPLAY;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(APP_NAME);
  QApplication::setFont(sans_font());
  application.setStyleSheet(build_style_sheet());
  if (selftest) return run_selftest(std::cout, std::cerr);

  auto* window = new MigrationApp();
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  application.exec();
  return 0;
}

}  // namespace varnmoor::gui
