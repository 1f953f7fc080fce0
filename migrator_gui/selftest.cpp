/*
 * Drives a hidden main window through a whole simulated migration and reports whether it worked.
 * The steps build on each other and must keep their order: load the sample inventory, connect,
 * plan, run, evaluate. They call the tabs' own handlers and use pump() to keep events flowing
 * while they wait for a result. Problems are collected in problems_ rather than ending the check,
 * though a run that cannot start skips the evaluation. Progress goes to `marks`, and verdict()
 * turns the collected list into the outcome text and the return code.
 */
#include "selftest.h"

#include <QCoreApplication>
#include <QDialog>
#include <QThread>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/migration_app.h"
#include "backends/provider_factory.h"
#include "tabs/connection_tab.h"
#include "tabs/inventory_tab.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_tab.h"
#include "tabs/target_tab.h"
#include "util/number_format.h"

namespace varnmoor::gui {

namespace {

// Fixed self-check keys: a long-term key prefix, 21 upper-case letters, and a
// 43-character secret, both accepted by the simulated account's format checks.
constexpr const char* SELFTEST_ACCESS_KEY_ID = "AKIASELFCHECKVARNMOOR";
constexpr const char* SELFTEST_SECRET = "selftest-secrets-varnmoor-checks-1234567890";
// The "started" mark in run_migrations() spells out this speed and the concurrency below as fixed
// text, so change it together with them.
constexpr double SELFTEST_SPEED = 400.0;
constexpr int SELFTEST_CONCURRENCY = 4;

using Clock = std::chrono::steady_clock;

// "['a', 'b']"
std::string bracketed(const std::vector<std::string>& items) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) text += ", ";
    text += "'" + items[i] + "'";
  }
  return text + "]";
}

// The hidden window must never wait on a modal box: boxes become marks, every
// question is answered "no" and every dialog is cancelled.
class HeadlessPrompter : public Prompter {
 public:
  explicit HeadlessPrompter(std::ostream& marks) : marks_(marks) {}
  void message(QWidget*, MessageKind, const QString& text) override {
    // simplified() folds line breaks and runs of spaces into single spaces, so a message of
    // several lines stays one mark.
    marks_ << "  (message box) " << text.simplified().toStdString() << std::endl;
  }
  bool ask_yes_no(QWidget*, const QString&) override { return false; }
  bool ask_yes_no_default_no(QWidget*, const QString&) override { return false; }
  QString open_file(QWidget*, const QString&, const QString&) override { return {}; }
  QStringList open_files(QWidget*, const QString&, const QString&) override { return {}; }
  QString save_file(QWidget*, const QString&, const QString&, const QString&, const QString&) override { return {}; }
  // Rejects without calling exec(), so no modal loop starts and the caller finds the dialog
  // cancelled.
  void run_modal(QDialog& dialog) override { dialog.reject(); }

 private:
  std::ostream& marks_;
};

class SelfCheck {
 public:
  SelfCheck(std::ostream& verdict, std::ostream& marks) : verdict_(verdict), marks_(marks) {}

  int run() {
    auto app = std::make_unique<MigrationApp>();
    // Installed before the first step, so that a prompt raised by a tab handler lands here and not
    // in a real dialog that nobody would answer.
    app->set_prompter(std::make_unique<HeadlessPrompter>(marks_));
    app->hide();
    // Restarted once the window exists, so the time stamps leave out its construction.
    start_ = Clock::now();
    check_inventory(*app);
    connect(*app);
    plan(*app);
    const bool started = run_migrations(*app);
    // Without a run the servers would still be in their earlier states, and evaluate() would bury
    // the real cause under follow-on problems.
    if (started) evaluate(*app);
    app.reset();  // destroyed directly: no settings saved, no provider closed
    return verdict();
  }

 private:
  void mark(const std::string& message) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    char stamp[32];
    // Pads the seconds to six characters so the messages line up: 3.5 gives "  [  3.50s] ".
    std::snprintf(stamp, sizeof stamp, "  [%6.2fs] ", seconds);
    marks_ << stamp << message << std::endl;
  }

  void check_inventory(MigrationApp& app) {
    app.tab_inv->on_load_sample();
    mark("inventory loaded: " + std::to_string(app.servers.size()) + " servers");
    // Tied to the size of the built-in sample; adding or removing a sample server means changing
    // this number.
    if (app.servers.size() != 10) problems_.push_back("expected 10 sample servers, got " + std::to_string(app.servers.size()));
    // Without a physical server in the sample, the VMIE rule in the loop would pass with nothing
    // tested, so their absence is a problem of its own.
    bool any_physical = false;
    for (const SourceServer& server : app.servers) {
      if (server.server_type != ServerType::PHYSICAL) continue;
      any_physical = true;
      if (server.method == MigrationMethod::VMIE) problems_.push_back(server.hostname + " is physical but was assigned VMIE");
    }
    if (!any_physical) problems_.push_back("sample inventory contains no physical servers");
  }

  void connect(MigrationApp& app) {
    app.tab_conn->e_key->set(QString::fromLatin1(SELFTEST_ACCESS_KEY_ID));
    app.tab_conn->e_secret->set(QString::fromLatin1(SELFTEST_SECRET));
    app.tab_conn->on_test_connection();
    // The provider may not be there yet when on_test_connection() returns, so events are handled
    // for up to 15 seconds until it appears.
    const bool connected = pump(15, [&app] { return app.provider != nullptr; });
    mark(connected ? "simulated connect OK" : "connect TIMEOUT");
    // Looks at the state again instead of using `connected`: after its deadline pump() handles one
    // last batch of events and returns false without retesting the condition, so the provider may
    // have arrived just then.
    if (!app.provider) problems_.push_back("simulated connection did not establish");

    // Waited for even when the connection failed, so a dead connection costs up to 30 seconds over
    // the two waits.
    const bool listed = pump(15, [&app] { return app.tab_target->cmb_vpc->count() > 0; });
    mark(listed ? "target lists loaded" : "target lists TIMEOUT");
    if (app.tab_target->cmb_vpc->count() == 0) problems_.push_back("target environment (VPC list) never populated");
    if (app.tab_target->cmb_subnet->currentText().isEmpty() || app.tab_target->cmb_sg->currentText().isEmpty())
      problems_.push_back("subnet/security group comboboxes not populated");
  }

  void plan(MigrationApp& app) {
    app.tab_plan->on_right_size();
    mark("right-sizing applied");
    std::vector<std::string> unsized;
    for (const SourceServer& server : app.servers) {
      if (server.target_instance_type.empty()) unsized.push_back(server.hostname);
    }
    if (!unsized.empty()) problems_.push_back("servers without a target instance type: " + bracketed(unsized));

    app.tab_target->e_bucket->set(QStringLiteral("selftest-migration-images"));
    // Gives each VMIE server a made-up image path before the plan is validated: hostname "web01"
    // gets "/exports/web01.ova".
    for (SourceServer& server : app.servers) {
      if (server.method == MigrationMethod::VMIE) server.image_path = "/exports/" + server.hostname + ".ova";
    }
    // The issues are only written to the marks and do not fail the check; the missing target
    // fields below do.
    const std::vector<std::string> issues = app.tab_plan->validate_plan(false);
    mark("validate_plan -> " + (issues.empty() ? std::string("clean") : bracketed(issues)));
    // Without a condition pump() runs for the full second, which lets pending window updates
    // settle before the target is read.
    pump(1);
    const std::vector<std::string> missing = app.tab_target->read_target().missing();
    if (!missing.empty()) problems_.push_back("target still incomplete after selection: " + bracketed(missing));
  }

  bool run_migrations(MigrationApp& app) {
    const std::vector<SourceServer> run = wave_order(app.servers);
    const RunSettings settings{
        .steps = app.tab_conn->run_steps(), .concurrency = SELFTEST_CONCURRENCY, .speed = SELFTEST_SPEED};
    const OrchestratorOptions options =
        orchestrator_options(settings, app.credentials, app.tab_target->read_target(), nullptr, "");
    try {
      auto provider = provider_factory("simulated", app.credentials, ProviderOptions{0.0, SELFTEST_SPEED});
      // Kept in the window's own member because the wait below polls it there. The engine runs on
      // the provider requested just above, not on app.provider from connect().
      app.orchestrator = std::make_shared<Orchestrator>(provider, options);
      app.tab_mon->refresh_monitor(run);
      const int count = app.orchestrator->start(run);
      mark("started " + std::to_string(count) + " migrations at concurrency=4, speed=400x");
    } catch (const std::exception& error) {
      problems_.push_back("the engine refused to start the run: " + describe_failure(error));
      return false;
    }
    // Running out of time is only marked. The function still returns true, so evaluate() can name
    // the servers that did not reach an end state.
    const bool finished = pump(300, [&app] { return !app.orchestrator->running(); });
    mark(std::string("migration run finished=") + (finished ? "True" : "False"));
    // Gives updates still queued for the window a chance to be handled before evaluate() reads
    // app.servers.
    pump(1);
    return true;
  }

  void evaluate(MigrationApp& app) {
    int done = 0;
    std::vector<const SourceServer*> failed;
    std::vector<std::string> unfinished;
    int mgn_done = 0;
    int vmie_count = 0;
    bool vmie_has_ami = false;
    bool any_instance = false;
    for (const SourceServer& server : app.servers) {
      if (server.state == ServerState::COMPLETED) {
        ++done;
        if (server.method == MigrationMethod::MGN) ++mgn_done;
      } else if (server.state == ServerState::FAILED || server.state == ServerState::TEST_FAILED) {
        failed.push_back(&server);
      } else {
        unfinished.push_back(server.hostname + "=" + to_string(server.state));
      }
      if (server.method == MigrationMethod::VMIE) {
        ++vmie_count;
        if (!server.run->ami_id.empty()) vmie_has_ami = true;
      }
      if (!server.run->target_instance_ids.empty()) any_instance = true;
    }
    if (!unfinished.empty())
      problems_.push_back(std::to_string(unfinished.size()) + " server(s) did not finish: " + bracketed(unfinished));
    if (!failed.empty()) {
      std::string listed;
      for (const SourceServer* server : failed) {
        if (server->state != ServerState::FAILED) continue;
        if (!listed.empty()) listed += ", ";
        listed += server->hostname + ":" + server->run->last_error;
      }
      problems_.push_back(std::to_string(failed.size()) + " server(s) failed: " + listed);
    }
    if (mgn_done == 0) problems_.push_back("no MGN server reached COMPLETED");
    // One AMI id among the VMIE servers is enough, and an inventory without VMIE servers skips
    // this check.
    if (vmie_count > 0 && !vmie_has_ami) problems_.push_back("VMIE server completed without producing an AMI id");
    if (!any_instance) problems_.push_back("no target instance ids recorded");
    // verdict() prints these numbers only if no problem was recorded. Each server is then
    // COMPLETED, so vmie_count, although counted whatever the state, is also the number of
    // completed VMIE servers.
    done_ = done;
    mgn_done_ = mgn_done;
    vmie_count_ = vmie_count;
  }

  int verdict() {
    if (!problems_.empty()) {
      verdict_ << "SELFTEST FAILED" << std::endl;
      for (const std::string& problem : problems_) verdict_ << "  - " << problem << std::endl;
      return 1;
    }
    verdict_ << "SELFTEST PASSED - GUI driven end to end, " << done_ << " simulated migrations completed (" << mgn_done_
             << " via MGN, " << vmie_count_ << " via VM Import/Export)" << std::endl;
    return 0;
  }

  std::ostream& verdict_;
  std::ostream& marks_;
  Clock::time_point start_ = Clock::now();
  std::vector<std::string> problems_;
  int done_ = 0;
  int mgn_done_ = 0;
  int vmie_count_ = 0;
};

}  // namespace

// Handles events on the calling thread until `condition` holds, testing it after each batch, and
// returns true as soon as it does. An empty `condition` always uses up the whole time and returns
// false, so callers that only want to let events run ignore the result. With `seconds` at 0 the
// loop is skipped and one batch is handled.
bool pump(double seconds, const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (condition && condition()) return true;
    // Keeps the loop from using a full processor core; in exchange, a new event may wait about 20
    // ms.
    QThread::msleep(20);
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return false;
}

int run_selftest(std::ostream& verdict, std::ostream& marks) { return SelfCheck(verdict, marks).run(); }

}  // namespace varnmoor::gui
