// Shared pieces of the window tests: a prompter that answers from a script,
// a fresh window per test, waiting helpers, and a main() that runs a suite with
// the offscreen platform and a temporary home folder.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "app/migration_app.h"
#include "constants.h"
#include "dialogs/prompter.h"

namespace varnmoor::gui::testing {

struct ShownMessage {
  MessageKind kind;
  QString text;
};

// Answers every question from queues filled by the test before the action, and
// records every box shown. An unscripted question answers "no"/cancel and is
// counted, so a test can assert that nothing unexpected was asked.
class ScriptedPrompter : public Prompter {
 public:
  void message(QWidget*, MessageKind kind, const QString& text) override { messages.push_back({kind, text}); }
  bool ask_yes_no(QWidget*, const QString& text) override;
  // Answered from the same queue; the question is also listed in `default_no_questions`.
  bool ask_yes_no_default_no(QWidget*, const QString& text) override;
  QString open_file(QWidget*, const QString& title, const QString& filters) override;
  // Answered from `file_lists`, else as open_file answers (one file, or none).
  QStringList open_files(QWidget*, const QString& title, const QString& filters) override;
  QString save_file(QWidget*, const QString& title, const QString& suggested_name, const QString& filters,
                    const QString& default_suffix) override;
  void run_modal(QDialog& dialog) override;

  // The texts of the boxes of `kind` shown so far.
  QStringList texts(MessageKind kind) const;

  std::vector<ShownMessage> messages;
  std::deque<bool> answers;                               // yes/no answers, in order
  QStringList questions;                                  // yes/no questions asked
  QStringList default_no_questions;                       // those of them whose default answer is No
  std::deque<QString> files;                              // file dialog answers ("" = cancel)
  std::deque<QStringList> file_lists;                     // multi-file dialog answers, before `files`
  QStringList file_titles;                                // titles of the file dialogs shown
  QStringList file_filters;                               // filters offered by the multi-file dialogs
  QStringList suggested_names;                            // names proposed by save dialogs
  std::deque<std::function<void(QDialog&)>> dialogs;     // fill in and press a button
  int unscripted = 0;
};

// A window with a scripted prompter; the per-user folder is emptied first.
struct Window {
  Window();
  ~Window();
  MigrationApp& operator*() { return *app; }
  MigrationApp* operator->() { return app.get(); }

  std::unique_ptr<MigrationApp> app;
  ScriptedPrompter* prompts;
};

// Removes ~/.varnmoor so a test starts from an empty per-user store.
void reset_home();
// The whole text of the log view.
QString log_text(MigrationApp& app);
// Waits (processing events) until `condition` holds; false after `timeout_ms`.
bool wait_for(const std::function<bool()>& condition, int timeout_ms = 15000);
// Simulated connection test with the demo keys, waiting for the target listings.
bool connect_simulated(MigrationApp& app);
// Loads the sample fleet.
void load_sample(MigrationApp& app);
// Sample fleet, simulated connection, an image bucket and an image path for
// every VM Import/Export server: a start then passes validation.
bool ready_for_run(MigrationApp& app);
// Waits until the run has ended and the window has written out its records.
bool wait_until_idle(MigrationApp& app, int timeout_ms = 120000);

// Runs `suite` under the offscreen platform with HOME set to a temporary folder.
int run_suite(int argc, char** argv, const std::function<QObject*()>& make_suite);

}  // namespace varnmoor::gui::testing

#define VARNMOOR_GUI_TEST_MAIN(Suite)                                                               \
  int main(int argc, char** argv) {                                                                 \
    return varnmoor::gui::testing::run_suite(argc, argv, [] { return static_cast<QObject*>(new Suite); }); \
  }
