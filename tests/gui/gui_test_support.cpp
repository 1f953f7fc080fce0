#include "gui_test_support.h"

#include <QDir>
#include <memory>

#include "constants.h"
#include "tabs/connection_tab.h"
#include "tabs/inventory_tab.h"
#include "tabs/plan_tab.h"
#include "tabs/target_tab.h"

namespace varnmoor::gui::testing {

bool ScriptedPrompter::ask_yes_no(QWidget*, const QString& text) {
  questions << text;
  if (answers.empty()) {
    ++unscripted;
    return false;
  }
  const bool answer = answers.front();
  answers.pop_front();
  return answer;
}

bool ScriptedPrompter::ask_yes_no_default_no(QWidget* parent, const QString& text) {
  default_no_questions << text;
  // Going through ask_yes_no records the text in both lists and uses up one answer.
  return ask_yes_no(parent, text);
}

QString ScriptedPrompter::open_file(QWidget*, const QString& title, const QString&) {
  file_titles << title;
  if (files.empty()) {
    ++unscripted;
    return {};
  }
  QString path = files.front();
  files.pop_front();
  return path;
}

QStringList ScriptedPrompter::open_files(QWidget*, const QString& title, const QString& filters) {
  file_filters << filters;
  if (file_lists.empty()) {
    const QString path = open_file(nullptr, title, filters);
    return path.isEmpty() ? QStringList{} : QStringList{path};
  }
  file_titles << title;
  QStringList paths = file_lists.front();
  file_lists.pop_front();
  return paths;
}

QString ScriptedPrompter::save_file(QWidget*, const QString& title, const QString& suggested_name, const QString&,
                                    const QString&) {
  suggested_names << suggested_name;
  // Save dialogs share the queue of paths and the list of titles with open dialogs.
  return open_file(nullptr, title, {});
}

void ScriptedPrompter::run_modal(QDialog& dialog) {
  if (dialogs.empty()) {
    ++unscripted;
    dialog.reject();
    return;
  }
  // The script leaves the queue before it runs, so a dialog opened from within it gets the next
  // one.
  auto script = std::move(dialogs.front());
  dialogs.pop_front();
  script(dialog);
}

QStringList ScriptedPrompter::texts(MessageKind kind) const {
  QStringList shown;
  for (const ShownMessage& message : messages) {
    if (message.kind == kind) shown << message.text;
  }
  return shown;
}

Window::Window() {
  reset_home();
  app = std::make_unique<MigrationApp>();
  auto scripted = std::make_unique<ScriptedPrompter>();
  // The app takes ownership below; this pointer is valid as long as the app keeps the prompter.
  prompts = scripted.get();
  app->set_prompter(std::move(scripted));
}

Window::~Window() {
  // Let a run still going end before the window goes.
  if (app && app->orchestrator && app->orchestrator->running()) app->orchestrator->cancel_all();
  app.reset();
}

void reset_home() { QDir(QDir::homePath() + QStringLiteral("/.varnmoor")).removeRecursively(); }

QString log_text(MigrationApp& app) { return app.log_text->toPlainText(); }

bool wait_for(const std::function<bool()>& condition, int timeout_ms) {
  return QTest::qWaitFor(condition, timeout_ms);
}

bool connect_simulated(MigrationApp& app) {
  app.tab_conn->on_test_connection();
  // A provider alone is not enough: the VPC list must have entries too.
  return wait_for([&app] { return app.provider != nullptr && app.tab_target->cmb_vpc->count() > 0; });
}

void load_sample(MigrationApp& app) { app.tab_inv->on_load_sample(); }

bool wait_until_idle(MigrationApp& app, int timeout_ms) {
  return wait_for([&app] { return app.tab_plan->btn_start->isEnabled() && !app.run_records; }, timeout_ms);
}

bool ready_for_run(MigrationApp& app) {
  // The sample comes first, as the loop below needs its servers.
  load_sample(app);
  if (!connect_simulated(app)) return false;
  app.tab_target->e_bucket->set(QStringLiteral("test-images"));
  for (SourceServer& server : app.servers) {
    if (server.method == MigrationMethod::VMIE) server.image_path = "/exports/" + server.hostname + ".ova";
  }
  return true;
}

int run_suite(int argc, char** argv, const std::function<QObject*()>& make_suite) {
  // Declared first and so destroyed last: the folder outlives the suite and the application.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  // A platform already chosen in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  std::unique_ptr<QObject> suite(make_suite());
  return QTest::qExec(suite.get(), argc, argv);
}

}  // namespace varnmoor::gui::testing
