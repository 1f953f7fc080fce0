/*
 * Checks the HTML page rendered for a run, the tile counts, and the error lines drawn from a log
 * or from server histories. Most tests build servers with hand-written histories at fixed times,
 * render the page as one string and search it for text or count its bars. The expected bar widths
 * follow from those times, so changing the spacing of the entries changes the figures in the
 * tests. Hostile text, broken history entries and a thousand servers go through the same renderer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "run_report/run_report.h"

namespace varnmoor::report {
namespace {

constexpr double T0 = 1'765'800'000.0;

// A server whose history is `states` at T0, T0 + 60, T0 + 120, ...
SourceServer with_history(const std::string& name, const std::vector<ServerState>& states) {
  SourceServer server{.hostname = name, .ip_address = "10.0.0.1"};
  double ts = T0;
  for (const ServerState state : states) {
    // Entries are written directly with set times, 60 seconds apart, so that bar widths can be
    // worked out. The server's state is then set to match the last entry; with no states it keeps
    // its default and has no history.
    server.run.edit().history.push_back({{"ts", ts}, {"state", to_string(state)}, {"detail", ""}, {"progress", 0.0}});
    ts += 60;
  }
  if (!states.empty()) server.state = states.back();
  return server;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search resumes after the whole match, so overlapping matches count once: "aa" occurs once
  // in "aaa". The part must not be empty, or the search would not move on.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(RunReport, HasARowAndATimelineForEveryServerWithOneBarPerState) {
  RunReport report{.project_name = "demo", .mode = "simulated", .region = "us-east-1", .generated_at = T0};
  report.servers = {
      with_history("done", {ServerState::VALIDATED, ServerState::REPLICATING, ServerState::COMPLETED}),
      with_history("broken", {ServerState::VALIDATED, ServerState::FAILED}),
      with_history("stopped", {ServerState::CANCELLED}),
      with_history("waiting", {}),
  };
  const std::string html = render_html(report);
  for (std::size_t i = 0; i < report.servers.size(); ++i) {
    EXPECT_NE(html.find("id=\"server-" + std::to_string(i) + "\""), std::string::npos) << i;
    EXPECT_NE(html.find("id=\"timeline-" + std::to_string(i) + "\""), std::string::npos) << i;
  }
  EXPECT_EQ(count_of(html, "<rect "), 6u);  // 3 + 2 + 1 states; no history, no bar
  // All servers share one time axis, 720 units wide for the 120 seconds of "done", so 60 seconds
  // are 360 units. On an axis of its own the first state of "broken" would fill the full width.
  EXPECT_EQ(count_of(html, "<rect x=\"0.0\" width=\"360.0\""), 2u) << "the first states of 'done' and 'broken' last 60 of 120 s";
  EXPECT_EQ(count_of(html, "fill=\"#1e7f4f\""), 1u);   // migrated: the window's OK green
  EXPECT_EQ(count_of(html, "fill=\"#b91c1c\""), 1u);   // failed: its error red
  EXPECT_EQ(count_of(html, "fill=\"#6b7280\""), 1u);   // cancelled: muted
  EXPECT_EQ(count_of(html, "fill=\"#cc7a00\""), 3u);   // the states in between: dark orange
  EXPECT_NE(html.find("no history"), std::string::npos);
}

TEST(RunReport, TheFinalTableNamesTheChecksEachServerPassed) {
  RunReport report{.project_name = "demo", .mode = "live", .region = "us-east-1", .generated_at = T0};
  SourceServer checked = with_history("checked", {ServerState::COMPLETED});
  checked.run.edit().launch_checks = {"cutover instance i-1: status checks 2/2 passed",
                                      "cutover instance i-1: port 443 open at 10.0.1.17 <&>"};
  // Both servers are COMPLETED and differ in their checks alone, so the count of one below shows
  // that checks stay with their own server.
  report.servers = {checked, with_history("unchecked", {ServerState::COMPLETED})};
  const std::string html = render_html(report);
  EXPECT_NE(html.find("<span class=\"sub\">cutover instance i-1: status checks 2/2 passed</span>"), std::string::npos);
  EXPECT_NE(html.find("port 443 open at 10.0.1.17 &lt;&amp;&gt;</span>"), std::string::npos);
  EXPECT_EQ(count_of(html, "status checks 2/2 passed"), 1u) << "only the server that was checked";
}

TEST(RunReport, TilesCountAsTheMonitorDoes) {
  std::vector<SourceServer> servers;
  for (const ServerState state : {ServerState::COMPLETED, ServerState::COMPLETED, ServerState::FAILED,
                                  ServerState::TEST_FAILED, ServerState::REPLICATING, ServerState::CUTOVER_FINALIZING,
                                  ServerState::TEST_PASSED, ServerState::CANCELLED, ServerState::DISCOVERED}) {
    SourceServer server{.hostname = "h"};
    server.state = state;
    servers.push_back(server);
  }
  // TEST_FAILED counts as failed, and REPLICATING and CUTOVER_FINALIZING as running. The rest,
  // TEST_PASSED, CANCELLED and DISCOVERED, are queued, so 2 + 2 + 2 + 3 gives the total of 9.
  const TileCounts counts = count_tiles(servers);
  EXPECT_EQ(counts.total, 9);
  EXPECT_EQ(counts.migrated, 2);
  EXPECT_EQ(counts.failed, 2);
  EXPECT_EQ(counts.running, 2);
  EXPECT_EQ(counts.queued, 3);
}

TEST(RunReport, EscapesEveryTextAndNeedsNothingFromOutside) {
  RunReport report{.project_name = "<b>p</b>", .mode = "live", .region = "x\"y"};
  SourceServer server = with_history("<script>alert(1)</script>", {ServerState::FAILED});
  server.run.edit().last_error = "[Code] it's <broken> & \"quoted\"";
  server.run.edit().history[0]["detail"] = "<img src=x onerror=alert(2)>";
  server.run.edit().target_public_ip = "<svg onload=alert(3)>";
  report.servers = {server};
  report.error_lines = {"12:00:00 ERROR   [h] <iframe src=//evil>"};
  const std::string html = render_html(report);
  for (const char* raw : {"<script", "<img", "<iframe", "<svg onload", "<b>p", "it's"}) {
    EXPECT_EQ(html.find(raw), std::string::npos) << raw;
  }
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("it&apos;s &lt;broken&gt; &amp; &quot;quoted&quot;"), std::string::npos);
  // Self-contained: nothing is loaded from anywhere.
  for (const char* fetch : {"src=\"", "href=", "url(", "@import", "http:", "https:", "<link", "<script"}) {
    // The searched forms include the opening quote of src, because escaped text may still hold
    // src=x as plain words. A quote inside a text becomes &quot;, so src=" could come only from
    // the page's own markup.
    EXPECT_EQ(html.find(fetch), std::string::npos) << fetch;
  }
}

TEST(RunReport, HostileHistoriesDrawWhatCanBeDrawn) {
  SourceServer server = with_history("odd", {ServerState::VALIDATED, ServerState::REPLICATING});
  server.run.edit().history.push_back({{"ts", nullptr}, {"state", "Migrated"}});  // no time
  server.run.edit().history.push_back({{"ts", T0 + 30}, {"state", 42}});          // no state text
  server.run.edit().history.push_back("not a map");
  server.run.edit().history.push_back({{"ts", 1e308}, {"state", "Failed"}, {"detail", std::string(5000, 'x')}});
  // A project's save time beyond any calendar (found by run_report_fuzz) is shown as the last one there is.
  const std::string html = render_html(RunReport{.generated_at = 1.76577e+131, .servers = {server}});
  EXPECT_TRUE(html.find("generated 9999-12-31") != std::string::npos ||
              html.find("generated 10000-01-01") != std::string::npos)  // east of Greenwich
      << html.substr(0, 2000);
  // Three of the six entries are drawn: the two from with_history and the Failed one, whose time
  // is huge but still a number.
  EXPECT_EQ(count_of(html, "<rect "), 3u);
  // 201 is one more than the longest run allowed, so at most 200 characters of the detail may
  // appear.
  EXPECT_EQ(html.find(std::string(201, 'x')), std::string::npos) << "a long detail is cut in the tooltip";
  // Every bar stays on the axis.
  const std::regex bar("<rect x=\"([0-9.]+)\" width=\"([0-9.]+)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), bar); it != std::sregex_iterator(); ++it) {
    // The axis is 720 units wide; the small slack allows for positions and widths rounded to one
    // decimal.
    EXPECT_LE(std::stod((*it)[1]) + std::stod((*it)[2]), 720.05) << (*it)[0];
  }
}

TEST(RunReport, StaysUnderFiveMegabytesAtAThousandServers) {
  const std::vector<ServerState> life = {
      ServerState::VALIDATED,         ServerState::AGENT_INSTALLING, ServerState::AGENT_READY,
      ServerState::REPLICATING,       ServerState::REPLICATION_READY, ServerState::TESTING,
      ServerState::TEST_PASSED,       ServerState::TARGET_TERMINATED, ServerState::CUTTING_OVER,
      ServerState::CUTOVER_FINALIZING, ServerState::COMPLETED};
  RunReport report{.project_name = "big", .mode = "simulated", .region = "us-east-1"};
  for (int i = 0; i < 1000; ++i) {
    SourceServer server = with_history("app-server-" + std::to_string(i), life);
    for (auto& entry : server.run.edit().history)
      entry["detail"] = "replication step CONNECT_AGENT_TO_REPLICATION_SERVER";
    server.target_instance_type = "m6i.xlarge";
    server.run.edit().target_instance_ids = {"i-0123456789abcdef0"};
    server.run.edit().target_private_ip = "10.20.30.40";
    report.servers.push_back(std::move(server));
  }
  const std::string html = render_html(report);
  // Leaves 5,000 bytes for each server, with its row and a timeline of 11 bars that each carry a
  // detail.
  EXPECT_LT(html.size(), 5u * 1000 * 1000);
  // Makes sure the size is not kept down by leaving servers out.
  EXPECT_EQ(count_of(html, "class=\"server-row\""), 1000u);
}

TEST(ErrorLines, FromALogTheErrorRecordsWithTheirContinuationLines) {
  const std::string log =
      "10:00:00 INFO    Starting 2 migration(s)\n"
      "10:00:05 ERROR   [web-01] FAILED: [Timeout] timed out\n"
      "10:00:06 WARNING [db-01] slow\n"
      "second line of the warning\n"
      "10:00:07 ERROR   Refused to start: one\r\n"
      "two\n"
      "10:00:08 SUCCESS done";
  // A line that does not begin with a time belongs to the record before it: "two" joins the second
  // error, without the carriage return, while the second line of the warning is dropped with its
  // warning.
  EXPECT_EQ(error_lines_of_log(log),
            (std::vector<std::string>{"10:00:05 ERROR   [web-01] FAILED: [Timeout] timed out",
                                      "10:00:07 ERROR   Refused to start: one\ntwo"}));
  EXPECT_TRUE(error_lines_of_log("").empty());
  EXPECT_TRUE(error_lines_of_log("ERROR at the start of a line is no record\n").empty());
}

TEST(ErrorLines, FromHistoryEachFailureAsTheEngineLogsItInTimeOrder) {
  SourceServer late = with_history("late", {ServerState::VALIDATED, ServerState::FAILED});
  late.run.edit().history[1]["detail"] = "[Timeout] second";
  SourceServer early = with_history("early", {ServerState::FAILED});
  early.run.edit().history[0]["detail"] = "[AccessDenied] first";
  // Passed in the wrong order on purpose: "early" failed at T0 and "late" at T0 + 60, so the lines
  // must be sorted by time. The VALIDATED entry yields no line.
  const auto lines = error_lines_from_history({late, early});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("ERROR   [early] FAILED: [AccessDenied] first"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("ERROR   [late] FAILED: [Timeout] second"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace varnmoor::report
