// bench_gui_events: how the window keeps up with a running batch.
//
// 1. Inventories of 100, 1,000 and 10,000 servers, shown on the offscreen
//    platform, receive "server" snapshots of a batch of 50 servers in flight
//    (spread over the whole inventory), 200 events per pump tick. Prints the
//    mean pump time per event and the longest tick.
// 2. A simulated run of 1,000 servers at speed 400 with concurrency 50 through
//    the window's own 120 ms pump. Prints the longest and mean busy time per tick.
//
// 3. At 10,000 servers on the Monitor tab: a keystroke in the filter box and a
//    click on a column heading, each with the redraw it causes, beside a full
//    model reset of the same table.
//
// Goals: cost per event at 10,000 servers at most twice the cost at 100; no
// tick busier than 50 ms during the run; a filter keystroke and a sort well
// under a model reset. There is no peer program to compare.
#include <QApplication>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "app/migration_app.h"
#include "backends/provider_factory.h"
#include "inventory/inventory_csv.h"
#include "selftest.h"
#include "sizing/sizing.h"
#include "tabs/connection_tab.h"
#include "tabs/inventory_tab.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_tab.h"
#include "tabs/target_tab.h"

using namespace varnmoor;
using namespace varnmoor::gui;

namespace {

constexpr int IN_FLIGHT = 50;
constexpr int EVENTS_PER_TICK = 200;
constexpr int TICKS = 60;

// `count` servers made from the sample fleet with distinct host names.
std::vector<SourceServer> fleet(int count) {
  const auto sample = inventory::import_csv(std::string(inventory::SAMPLE_CSV), true).servers;
  std::vector<SourceServer> servers;
  servers.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    SourceServer server = sample[static_cast<std::size_t>(i) % sample.size()];
    server.hostname += "-" + std::to_string(i);
    server.ip_address = "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
    server.target_instance_type = sizing::right_size(server.cpus, server.ram_gb);
    if (server.method == MigrationMethod::VMIE) server.image_path = "/exports/" + server.hostname + ".ova";
    servers.push_back(std::move(server));
  }
  return servers;
}

struct EventFigures {
  double mean_us_per_event = 0;
  double longest_tick_ms = 0;
};

// With `sorted_and_filtered`, the inventory and plan tables are sorted by
// state and filtered by "web", as an operator following a run might leave
// them, and every event changes the server's state (so its rows move).
EventFigures server_events(int inventory_size, bool sorted_and_filtered = false) {
  MigrationApp app;
  app.show();
  const std::vector<SourceServer> servers = fleet(inventory_size);
  for (const SourceServer& server : servers) app.servers.put(server);
  app.refresh_tables();
  if (sorted_and_filtered) {
    for (ScrolledTree* table : {app.tab_inv->inv_tree, app.tab_plan->plan_tree}) {
      table->tree->sortByColumn(table->model->column_of("state"), Qt::AscendingOrder);
    }
    app.tab_inv->inv_filter->e_filter->setText(QStringLiteral("web"));
    app.tab_plan->plan_filter->e_filter->setText(QStringLiteral("web"));
  }
  std::vector<SourceServer> batch;
  for (int i = 0; i < IN_FLIGHT; ++i) batch.push_back(servers[static_cast<std::size_t>(i * inventory_size / IN_FLIGHT)]);
  app.tab_mon->refresh_monitor(batch);
  // An engine that is never started: the benchmark feeds its queue directly.
  app.orchestrator = std::make_shared<Orchestrator>(provider_factory("simulated", Credentials{}));
  QApplication::processEvents();
  app.reset_pump_stats();

  double progress = 0;
  for (int tick = 0; tick < TICKS; ++tick) {
    for (int e = 0; e < EVENTS_PER_TICK; ++e) {
      SourceServer& server = batch[static_cast<std::size_t>(e % IN_FLIGHT)];
      // Sorted by state, a state that changes moves the row.
      server.state = sorted_and_filtered && (tick + e) % 2 ? ServerState::REPLICATION_READY : ServerState::REPLICATING;
      progress = progress >= 99 ? 0 : progress + 0.5;
      server.progress = progress;
      server.run.edit().status_detail = "Replicating - sync " + std::to_string(e);
      app.orchestrator->events().push(ServerEvent{server});
    }
    app.drain_events();
    QApplication::processEvents();  // lets the views repaint what changed
  }
  const PumpStats& stats = app.pump_stats();
  return {stats.busy_s / static_cast<double>(stats.events) * 1e6, stats.longest_tick_s * 1e3};
}

// Milliseconds `step` takes with the repaint it causes, the mean of `rounds`.
double redraw_ms(int rounds, const std::function<void(int)>& step) {
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < rounds; ++i) {
    step(i);
    QApplication::processEvents();
  }
  return static_cast<double>(timer.nsecsElapsed()) / 1e6 / rounds;
}

void filter_and_sort(int size) {
  MigrationApp app;
  app.resize(1360, 860);
  app.show();
  app.nb->setCurrentWidget(app.tab_mon);
  std::vector<SourceServer> servers = fleet(size);
  for (std::size_t i = 0; i < servers.size(); ++i) {
    servers[i].state = static_cast<ServerState>(i * 3 % (static_cast<std::size_t>(ServerState::CANCELLED) + 1));
    servers[i].progress = static_cast<double>(i * 17 % 101);
  }
  for (const SourceServer& server : servers) app.servers.put(server);
  app.refresh_tables();
  app.tab_mon->refresh_monitor(servers);
  QApplication::processEvents();
  ScrolledTree* table = app.tab_mon->mon_tree;
  QLineEdit* box = app.tab_mon->mon_filter->e_filter;

  const double reset = redraw_ms(5, [&](int) { app.tab_mon->refresh_monitor(servers); });
  const QString typed = QStringLiteral("web-12");
  const double keystroke = redraw_ms(typed.size() * 2, [&](int i) {
    const int n = i % typed.size();
    box->setText(typed.left(n + 1));  // one more character, then again from the first
  });
  box->clear();
  QApplication::processEvents();
  const int columns[] = {table->model->column_of("hostname"), table->model->column_of("progress"),
                         table->model->column_of("state")};
  const double sort = redraw_ms(6, [&](int i) {
    table->tree->sortByColumn(columns[i % 3], i % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
  });
  table->tree->sortByColumn(-1, Qt::AscendingOrder);
  std::printf("monitor table of %d servers, with its redraw:\n", size);
  std::printf("  full model reset %8.2f ms\n  filter keystroke %8.2f ms  (%.0f%% of a reset)\n"
              "  column sort      %8.2f ms  (%.0f%% of a reset)   (goal: both well under the reset)\n",
              reset, keystroke, keystroke / reset * 100, sort, sort / reset * 100);
}

void simulated_run(int count) {
  MigrationApp app;
  app.show();
  app.tab_conn->on_test_connection();
  pump(15, [&app] { return app.provider && app.tab_target->cmb_vpc->count() > 0; });
  for (const SourceServer& server : fleet(count)) app.servers.put(server);
  app.refresh_tables();
  app.tab_target->e_bucket->set("bench-images");

  OrchestratorOptions options;
  options.credentials = app.credentials;
  options.target = app.tab_target->read_target();
  options.concurrency = 50;
  options.speed = 400;
  const std::vector<SourceServer> run = wave_order(app.servers);
  app.orchestrator = std::make_shared<Orchestrator>(
      provider_factory("simulated", app.credentials, ProviderOptions{0.0, 400.0}), options);
  app.tab_mon->refresh_monitor(run);
  app.reset_pump_stats();
  QElapsedTimer wall;
  wall.start();
  app.orchestrator->start(run);
  pump(900, [&app] { return !app.orchestrator->running(); });
  pump(1);
  const PumpStats& stats = app.pump_stats();
  int completed = 0;
  for (const SourceServer& server : app.servers) completed += server.state == ServerState::COMPLETED;
  std::printf("run of %d servers (speed 400, concurrency 50): %.1f s, %d completed, %ld events in %ld ticks\n", count,
              wall.elapsed() / 1000.0, completed, stats.events, stats.ticks);
  std::printf("  pump busy per tick: longest %.1f ms, mean %.2f ms   (goal: longest <= 50 ms)\n",
              stats.longest_tick_s * 1e3, stats.busy_s / static_cast<double>(stats.ticks) * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  std::printf("server events: %d in flight, %d events per tick, %d ticks\n", IN_FLIGHT, EVENTS_PER_TICK, TICKS);
  double at_100 = 0;
  for (int size : {100, 1000, 10000}) {
    const EventFigures figures = server_events(size);
    if (size == 100) at_100 = figures.mean_us_per_event;
    std::printf("  inventory %6d: %8.1f us per event, longest tick %6.1f ms, ratio to 100: %.2f\n", size,
                figures.mean_us_per_event, figures.longest_tick_ms, figures.mean_us_per_event / at_100);
  }
  std::printf("  (goal: ratio at 10000 <= 2.00)\n");
  const EventFigures sorted = server_events(10000, true);
  std::printf("  inventory  10000, tables sorted by state and filtered: %8.1f us per event, longest tick %6.1f ms\n",
              sorted.mean_us_per_event, sorted.longest_tick_ms);
  filter_and_sort(10000);
  simulated_run(argc > 1 ? std::atoi(argv[1]) : 1000);
  return 0;
}
