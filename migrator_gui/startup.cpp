/*
 * Takes the program from its command line to a running window, a finished self-check or a printed
 * answer, and turns a missing or unreachable display into a message and exit status 3. run_program
 * settles --help and --version first, since they need no display, then prepares QT_QPA_PLATFORM
 * and only afterwards constructs QApplication, which reads it. A StartupWatch lives just around
 * that construction: it holds back Qt's platform messages and steps in on a fatal one. It works
 * through the process-wide Qt message handler, so one watch at a time may exist.
 */
#include "startup.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/migration_app.h"
#include "constants.h"
#include "selftest.h"
#include "style_sheet.h"

#ifndef VARNMOOR_PACKAGE_VERSION
#define VARNMOOR_PACKAGE_VERSION "0.0.0"
#endif

namespace varnmoor::gui {

namespace {

// A variable that is set but empty counts as unset, so an empty DISPLAY does not pass for a
// display.
bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool has_argument(int argc, char** argv, std::initializer_list<const char*> words) {
  // Starts at 1 to skip the program's own name. Words must match whole: --selftest=1 is not
  // --selftest.
  for (int i = 1; i < argc; ++i) {
    for (const char* word : words) {
      if (std::strcmp(argv[i], word) == 0) return true;
    }
  }
  return false;
}

const char* const ADVICE =
    "  - On a desktop session, start it from a terminal of that session (DISPLAY or WAYLAND_DISPLAY must be set).\n"
    "  - Over SSH, connect with X forwarding (ssh -X) or run it under a virtual display: xvfb-run varnmoor\n"
    "  - If the Qt 6 runtime is missing, install it:\n"
    "      Debian/Ubuntu: sudo apt install qt6-base-dev    Fedora: sudo dnf install qt6-qtbase-devel\n"
    "      Arch: sudo pacman -S qt6-base    macOS: brew install qt@6    Windows: the Qt online installer (qt.io)\n"
    "  - The headless self-check needs no display: varnmoor --selftest\n";

// The display the toolkit will try, for messages.
QString named_display() {
  // Wayland goes first: with WAYLAND_DISPLAY=wayland-0 and DISPLAY=:0 the message names wayland-0.
  // With neither set, the platform choice stands in, which may be empty.
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    if (env_set(name)) return QString::fromLocal8Bit(std::getenv(name));
  }
  return QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
}

// The self-check must run whatever the display: the platform plugins are tried
// in order, the offscreen one last.
void add_offscreen_fallback() {
  QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
  if (platforms.isEmpty()) {
    // With both variables set this gives wayland;xcb, with DISPLAY alone xcb, and with
    // WAYLAND_DISPLAY alone the next line cuts it to wayland. That last case ends as
    // wayland;offscreen.
    platforms = env_set("WAYLAND_DISPLAY") ? "wayland;xcb" : "xcb";
    if (!env_set("DISPLAY")) platforms = "wayland";
  }
  // An offscreen entry already in the list stays where it is and is not added twice.
  if (!platforms.split(';').contains("offscreen")) platforms += ";offscreen";
  qputenv("QT_QPA_PLATFORM", platforms);
}

// Watches the GUI toolkit's start. Its platform messages are held back; when
// no platform can start (a display that is named but cannot be opened), the
// toolkit reports a fatal error and would abort: the program instead says what
// is wrong and ends with EXIT_NO_DISPLAY.
class StartupWatch {
 public:
  StartupWatch() {
    current_ = this;
    // Qt takes a plain function pointer, so the handler is static and finds its object through
    // current_, which is set first so that a message arriving at once is handled.
    previous_ = qInstallMessageHandler(&StartupWatch::handle);
  }
  // Messages still held at this point are lost with the object, so release() has to be called
  // before if they are wanted.
  ~StartupWatch() {
    qInstallMessageHandler(previous_);
    current_ = nullptr;
  }
  // Hands the held-back messages on, as if they had never been held.
  void release() {
    for (const Held& held : held_) {
      const QMessageLogContext context(held.file, held.line, held.function, held.category);
      forward(held.type, context, held.text);
    }
    held_.clear();
  }
  void drop() { held_.clear(); }
  QString reasons() const {
    QString lines;
    for (const Held& held : held_) lines += QStringLiteral("  Qt reported: ") + held.text + QLatin1Char('\n');
    return lines;
  }

 private:
  // The context's texts are static strings of the toolkit, so keeping the pointers is safe.
  struct Held {
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
  };

  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    StartupWatch* watch = current_;
    // Returning from here would let Qt abort. _Exit runs no destructors or exit handlers, so
    // stderr is flushed by hand before it.
    if (type == QtFatalMsg && watch) {
      std::fputs(qPrintable(unreachable_display_message(named_display(), watch->reasons())), stderr);
      std::fflush(stderr);
      std::_Exit(EXIT_NO_DISPLAY);
    }
    // The six-character prefix test also catches subcategories such as qt.qpa.plugin. Messages of
    // other categories go on at once.
    if (watch && context.category && std::strncmp(context.category, "qt.qpa", 6) == 0) {
      watch->held_.push_back(Held{type, context.file, context.line, context.function, context.category, text});
      return;
    }
    forward(type, context, text);
  }

  static void forward(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (current_ && current_->previous_) {
      current_->previous_(type, context, text);
    } else {
      std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    }
  }

  static inline StartupWatch* current_ = nullptr;
  QtMessageHandler previous_ = nullptr;
  std::vector<Held> held_;
};

}  // namespace

bool display_available() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  return true;
#else
  return env_set("QT_QPA_PLATFORM") || env_set("DISPLAY") || env_set("WAYLAND_DISPLAY");
#endif
}

const char* no_display_message() {
  // Static, so the pointer handed out stays valid after the return.
  static const std::string text =
      std::string("varnmoor: no display found - the Varnmoor window needs a graphical desktop (Qt 6 Widgets).\n") +
      ADVICE;
  return text.c_str();
}

QString unreachable_display_message(const QString& display, const QString& reasons) {
  // arg() binds to the first literal alone, so a %1 inside `reasons` is left as it is.
  return QStringLiteral("varnmoor: the display '%1' cannot be opened - the Varnmoor window needs a graphical desktop "
                        "(Qt 6 Widgets).\n")
             .arg(display) +
         reasons + QStringLiteral("  - Check that the display server is running and that DISPLAY names it.\n") +
         QString::fromLatin1(ADVICE);
}

QString help_text() {
  return QStringLiteral(
      "Usage: varnmoor [--selftest | --help | --version]\n"
      "The Varnmoor desktop window: moves on-premises servers into AWS (simulated or live).\n"
      "\n"
      "  --selftest   drive the whole window against the simulated backend without showing it,\n"
      "               print a verdict and exit (0 passed, 1 failed); needs no display\n"
      "  --help       show this help and exit\n"
      "  --version    show the version and exit\n"
      "\n"
      "Exit status: 0 after the window is closed; 3 when no display can be opened.\n"
      "The same engine without a window: varnmoor-cli --help\n");
}

QString version_text() {
  // The macro must expand to a string literal, since QStringLiteral joins a prefix to it.
  return QStringLiteral("varnmoor %1\n").arg(QStringLiteral(VARNMOOR_PACKAGE_VERSION));
}

int run_program(int argc, char** argv) {
  // Decided first because this switch wins over the others: --help --selftest runs the check.
  const bool selftest = has_argument(argc, argv, {"--selftest"});
  if (!selftest && has_argument(argc, argv, {"--help", "-h"})) {
    std::cout << help_text().toStdString();
    return 0;
  }
  if (!selftest && has_argument(argc, argv, {"--version", "-V"})) {
    std::cout << version_text().toStdString();
    return 0;
  }
  bool fallback_added = false;
  if (!display_available()) {
    if (!selftest) {
      std::cerr << no_display_message();
      return EXIT_NO_DISPLAY;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
  } else if (selftest) {
    add_offscreen_fallback();
    fallback_added = true;
  }

  // The high-DPI scale factors are used as given (no rounding to whole numbers),
  // so QT_SCALE_FACTOR and fractional desktop scales render sharp.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  // The watch must exist before QApplication, whose constructor loads the platform plugin and
  // reports its failure.
  auto watch = std::make_unique<StartupWatch>();
  QApplication application(argc, argv);
  // platformName() gives the plugin that really started, which the list in QT_QPA_PLATFORM alone
  // cannot tell.
  if (fallback_added && QGuiApplication::platformName() == QLatin1String("offscreen")) {
    watch->drop();
    std::cerr << "varnmoor: the display '" << named_display().toStdString()
              << "' cannot be opened - the self-check runs on the offscreen platform.\n";
  } else {
    watch->release();
  }
  // Ends the watch before the window or the self-check runs, so a later fatal error is not
  // reported as a display problem.
  watch.reset();

  QApplication::setApplicationName(APP_NAME);
  QApplication::setApplicationVersion(VERSION);
  QGuiApplication::setDesktopFileName(APP_ID);
  QGuiApplication::setWindowIcon(QIcon::fromTheme(APP_ID));
  QApplication::setFont(sans_font());
  application.setStyleSheet(build_style_sheet());
  // Comes after the font and the style sheet, so the check drives widgets that look like those of
  // the real window.
  if (selftest) return run_selftest(std::cout, std::cerr);

  // On the heap because WA_DeleteOnClose makes Qt delete the window when it closes; a local object
  // would be destroyed twice.
  auto* window = new MigrationApp();
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  application.exec();
  return 0;
}

}  // namespace varnmoor::gui
