/*
 * Writes a run's outcome as one HTML page with its style and SVG timelines inline, so it needs no
 * other file to be shown. render_html() works out one time window from the servers' histories and
 * passes it to the tiles, the axis and the timeline rows, which keeps their scales equal; the
 * append functions add to one string and must run in page order, since tags opened in one place
 * are closed in another. Two further functions gather ERROR records, one from the histories and
 * one from a log's text, while render_html() prints the error lines its report already carries.
 */
#include "run_report/run_report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "planning/sync_schedule.h"
#include "sizing/sizing.h"
#include "util/clock.h"
#include "util/number_format.h"
#include "util/palette.h"
#include "util/utf8.h"
#include "util/xml_escape.h"

namespace varnmoor::report {

namespace {

using palette::ACCENT_DARK;
using palette::DARK;
using palette::ERR_RED;
using palette::MUTED;
using palette::OK_GREEN;

// The axis and the bars are both scaled to this width, so a tick and a bar edge at the same time
// share the same x.
constexpr double TIMELINE_WIDTH = 720.0;  // px of the time axis
constexpr double MIN_BAR_WIDTH = 2.0;     // px, so that a state of an instant still shows
constexpr double END_MARK_WIDTH = 6.0;    // px of the state that ended a migration
constexpr std::size_t TITLE_LIMIT = 200;  // characters of a detail in a bar's tooltip

// Host names, details and errors pass through here on their way into the page, so a `<` or `&` in
// them shows as a character instead of starting markup.
std::string escaped(std::string_view text) { return xml_escape(text); }

std::string clock(double ts) { return local_hms(ts); }

// One state of a server's history: from its entry to the next (or the end).
struct Span {
  ServerState state;
  std::string detail;
  double from;
  double to;
};

// Turns history entries into back-to-back spans, each ending where the next begins. With entries
// at 100 and 160 and a run end of 200, the first span is 100 to 160. The second is 160 to 200 if
// its state is still open, or 160 to 160 if that state is terminal. A server with no usable entry
// gives an empty list.
std::vector<Span> spans_of(const SourceServer& server, double run_end) {
  struct Entry {
    double ts;
    ServerState state;
    std::string detail;
  };
  std::vector<Entry> entries;
  if (server.run->history.is_array()) {
    for (const Json& item : server.run->history) {
      if (!item.is_object()) continue;
      const auto ts = item.find("ts");
      const auto state = item.find("state");
      // An entry without a finite time cannot be placed on the axis, so it is dropped and the span
      // before it runs on to the next usable entry.
      if (ts == item.end() || !ts->is_number() || !std::isfinite(ts->get<double>())) continue;
      if (state == item.end() || !state->is_string()) continue;
      const auto detail = item.find("detail");
      entries.push_back({ts->get<double>(), coerce_text(state->get<std::string>(), ServerState::DISCOVERED),
                         detail != item.end() && detail->is_string() ? detail->get<std::string>() : std::string()});
    }
  }
  // Sorting makes sure that no span ends before it starts. Entries with equal times keep their
  // recorded order, and the earlier of them gets a span of no length.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.ts < b.ts; });
  std::vector<Span> spans;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool last = i + 1 == entries.size();
    // The last state lasts to the end of the run unless it ended the migration.
    const double to = !last ? entries[i + 1].ts
                      : is_terminal(entries[i].state) ? entries[i].ts
                                                                 : std::max(entries[i].ts, run_end);
    spans.push_back({entries[i].state, std::move(entries[i].detail), entries[i].ts, to});
  }
  return spans;
}

// The time the report's axis covers: the earliest history entry to the
// latest entry or finish time. {0, 0} when no server has a usable history.
std::pair<double, double> run_window(const std::vector<SourceServer>& servers) {
  // The infinities are starting values that any real time replaces. If `first` is still infinite
  // at the end, no usable entry was seen.
  double first = std::numeric_limits<double>::infinity();
  double last = -std::numeric_limits<double>::infinity();
  for (const auto& server : servers) {
    if (!server.run->history.is_array()) continue;
    for (const Json& item : server.run->history) {
      const auto ts = item.is_object() ? item.find("ts") : item.end();
      if (!item.is_object() || ts == item.end() || !ts->is_number() || !std::isfinite(ts->get<double>())) continue;
      first = std::min(first, ts->get<double>());
      last = std::max(last, ts->get<double>());
    }
    // A finish time can move the end of the window but not its start. It is read just for servers
    // whose history is an array, as the others were skipped above.
    if (server.run->finished_at && std::isfinite(*server.run->finished_at))
      last = std::max(last, *server.run->finished_at);
  }
  if (!std::isfinite(first)) return {0.0, 0.0};
  return {first, std::max(first, last)};
}

// The page's style, in the window's colours.
std::string style() {
  // This is a fmt format string: CSS braces are doubled, and single ones name a colour argument. A
  // single brace added for plain CSS would be taken as a field. The class names must match those
  // the append functions write.
  return fmt::format(R"(
body{{margin:24px;background:{bg};color:{dark};font:13px/1.4 "DejaVu Sans","Segoe UI",Arial,sans-serif}}
h1{{font-size:20px;margin:0 0 4px}}h2{{font-size:15px;margin:24px 0 8px}}
.sub{{color:{muted};margin:0}}
.tiles{{display:flex;gap:10px;margin-top:16px}}
.tile{{background:{panel};border:1px solid {trough};padding:6px 14px;min-width:90px}}
.tile b{{display:block;font-size:22px}}.tile span{{color:{muted};font-size:11px}}
table{{border-collapse:collapse;background:{panel};border:1px solid {trough}}}
th,td{{text-align:left;padding:3px 8px;border-bottom:1px solid #eef0f3;vertical-align:middle;white-space:nowrap}}
thead th{{background:{footer};font-weight:bold}}
.timeline th{{font-weight:normal;max-width:220px;overflow:hidden;text-overflow:ellipsis}}
.timeline td{{padding:2px 8px}}svg{{display:block}}.tick{{fill:{muted};font-size:10px}}
td.num{{text-align:right}}td.err{{white-space:normal;color:{err};max-width:420px}}
.legend span{{display:inline-block;margin-right:14px}}.legend i{{display:inline-block;width:12px;height:12px;margin-right:4px;vertical-align:-2px}}
pre{{background:{panel};border:1px solid {trough};padding:8px;white-space:pre-wrap;color:{err}}}
)",
                     fmt::arg("bg", palette::BG), fmt::arg("dark", DARK), fmt::arg("muted", MUTED),
                     fmt::arg("trough", palette::TROUGH), fmt::arg("footer", palette::FOOTER_BG),
                     fmt::arg("err", ERR_RED), fmt::arg("panel", palette::PANEL));
}

void append_tiles(std::string& out, const std::vector<SourceServer>& servers, std::pair<double, double> window) {
  const TileCounts counts = count_tiles(servers);
  // The names serve as both the labels and the ends of the element ids, such as "tile-Total", so
  // renaming a label changes its id too.
  const std::pair<const char*, std::pair<int, std::string_view>> tiles[] = {
      {"Total", {counts.total, DARK}},           {"Running", {counts.running, ACCENT_DARK}},
      {"Migrated", {counts.migrated, OK_GREEN}}, {"Failed", {counts.failed, ERR_RED}},
      {"Queued", {counts.queued, MUTED}}};
  out += "<div class=\"tiles\">";
  for (const auto& [name, value] : tiles) {
    out += fmt::format("<div class=\"tile\" id=\"tile-{}\"><b style=\"color:{}\">{}</b><span>{}</span></div>", name,
                       value.second, value.first, name);
  }
  // The run time comes from the window itself, not from the span that render_html() widens to at
  // least one second, so a run of no length is not shown as lasting a second. The last closing tag
  // here ends the row of tiles.
  out += fmt::format("<div class=\"tile\"><b>{}</b><span>Run time</span></div></div>\n",
                     escaped(planning::format_duration(window.second - window.first)));
}

// The axis above the timelines: five ticks with their clock times.
void append_axis(std::string& out, std::pair<double, double> window, double span) {
  // The empty heading cell takes the place of the host name column, so that the axis sits directly
  // above the bars.
  out += fmt::format("<tr><th></th><td><svg width=\"{0:g}\" height=\"18\" role=\"img\" aria-label=\"time axis\">",
                     TIMELINE_WIDTH);
  for (int tick = 0; tick <= 4; ++tick) {
    // Ticks fall at 0, 180, 360, 540 and 720 px. The outer two labels are anchored at their start
    // and end, because centred text would run past the edges of the drawing.
    const double x = TIMELINE_WIDTH * tick / 4.0;
    const char* anchor = tick == 0 ? "start" : tick == 4 ? "end" : "middle";
    out += fmt::format(
        "<line x1=\"{0:.1f}\" x2=\"{0:.1f}\" y1=\"13\" y2=\"18\" stroke=\"#9ca3af\"/>"
        "<text x=\"{0:.1f}\" y=\"10\" class=\"tick\" text-anchor=\"{1}\">{2}</text>",
        x, anchor, clock(window.first + span * tick / 4.0));
  }
  out += "</svg></td></tr>\n";
}

void append_timeline_row(std::string& out, const SourceServer& server, std::size_t index,
                         std::pair<double, double> window, double span) {
  out += fmt::format("<tr id=\"timeline-{}\" class=\"server-timeline\"><th title=\"{}\">{}</th><td>", index,
                     escaped(server.uid()), escaped(server.hostname));
  const auto spans = spans_of(server, window.second);
  // A row is still written for a server with no usable history, so that the rows match the servers
  // one for one.
  if (spans.empty()) {
    out += "<span class=\"sub\">no history</span></td></tr>\n";
    return;
  }
  out += fmt::format("<svg width=\"{0:g}\" height=\"14\" role=\"img\" aria-label=\"{1} timeline\">", TIMELINE_WIDTH,
                     escaped(server.hostname));
  for (const Span& s : spans) {
    // The state that ended a migration has no length; it shows as a mark wide
    // enough to tell its colour.
    const double least = is_terminal(s.state) ? END_MARK_WIDTH : MIN_BAR_WIDTH;
    // With a window of 3600 s, a state from 900 s to 1800 s gets x 180 and width 180. A terminal
    // state at the very end would start at 720, so it is pulled back to 714 to leave room for its
    // 6 px mark. That limit on x also keeps the upper bound of the next clamp from falling below
    // `least`, which std::clamp requires.
    const double x = std::clamp((s.from - window.first) / span * TIMELINE_WIDTH, 0.0, TIMELINE_WIDTH - least);
    const double width = std::clamp((s.to - s.from) / span * TIMELINE_WIDTH, least, TIMELINE_WIDTH - x);
    out += fmt::format("<rect x=\"{:.1f}\" width=\"{:.1f}\" height=\"14\" fill=\"{}\" stroke=\"#fff\" stroke-width=\"1\">"
                       "<title>",
                       x, width, state_colour(s.state));
    out += escaped(to_string(s.state));
    if (!s.detail.empty()) {
      out += " - ";
      // The detail is cut before it is escaped; the other way round, the cut could fall inside an
      // entity such as `&amp;`.
      out += escaped(first_chars(s.detail, TITLE_LIMIT));
    }
    // The tooltip gives the true length of the state, even where the bar was widened to be
    // visible.
    out += " (" + clock(s.from) + ", " + planning::format_duration(s.to - s.from) + ")</title></rect>";
  }
  out += "</svg></td></tr>\n";
}

void append_legend(std::string& out) {
  // These pairs repeat the choices of state_colour(), so a colour changed there must be changed
  // here as well.
  const std::pair<const char*, std::string_view> entries[] = {{"Migrated", OK_GREEN},
                                                              {"Failed", ERR_RED},
                                                              {"Cancelled", MUTED},
                                                              {"Any other state", ACCENT_DARK}};
  out += "<p class=\"legend\">";
  for (const auto& [name, colour] : entries) {
    out += fmt::format("<span><i style=\"background:{}\"></i>{}</span>", colour, name);
  }
  out += "One bar per state; hover a bar for its state, detail, start and length.</p>\n";
}

// The checks the server's launched instances passed, one line each under its target.
std::string checks_lines(const SourceServer& server) {
  // The result is finished markup with the check texts already escaped. The caller must append it
  // to the escaped target, not escape it again.
  std::string lines;
  for (const std::string& check : server.run->launch_checks) lines += "<br><span class=\"sub\">" + escaped(check) + "</span>";
  return lines;
}

void append_final_table(std::string& out, const std::vector<SourceServer>& servers) {
  out += "<table class=\"final\"><thead><tr><th>Hostname</th><th>Method</th><th>State</th><th>Target instance</th>"
         "<th>Private IP</th><th>Public IP</th><th>Est. $/mo</th><th>Error</th></tr></thead><tbody>\n";
  for (std::size_t i = 0; i < servers.size(); ++i) {
    const SourceServer& server = servers[i];
    // The cell joins the instance type and the instance ids with spaces, as in "t3.small i-1 i-2".
    // The image id stands in just when there is neither a type nor an instance.
    std::string target = server.target_instance_type;
    for (const auto& id : server.run->target_instance_ids) target += (target.empty() ? "" : " ") + id;
    if (target.empty()) target = server.run->ami_id;
    // The fallback type is used for the monthly estimate alone; the target cell does not show it.
    // Servers without a chosen type therefore still get a figure.
    const std::string type = server.target_instance_type.empty() ? "m5.large" : server.target_instance_type;
    out += fmt::format(
        "<tr id=\"server-{}\" class=\"server-row\"><td>{}</td><td>{}</td><td style=\"color:{}\">{}</td><td>{}</td>"
        "<td>{}</td><td>{}</td><td class=\"num\">{}</td><td class=\"err\">{}</td></tr>\n",
        i, escaped(server.hostname), to_string(server.method), state_colour(server.state),
        escaped(to_string(server.state)), escaped(target) + checks_lines(server), escaped(server.run->target_private_ip),
        escaped(server.run->target_public_ip), format_grouped(sizing::monthly_estimate(type, server.total_disk_gb())),
        escaped(server.run->last_error));
  }
  out += "</tbody></table>\n";
}

}  // namespace

std::string_view state_colour(ServerState state) {
  // A failed test is coloured like a failed migration, and states not named here, those before the
  // start included, share the accent colour.
  switch (state) {
    case ServerState::COMPLETED:
      return OK_GREEN;
    case ServerState::FAILED:
    case ServerState::TEST_FAILED:
      return ERR_RED;
    case ServerState::CANCELLED:
      return MUTED;
    default:
      return ACCENT_DARK;
  }
}

// The tests are exclusive and is_running() is asked first, so a server adds to one count at most.
// Queued is what remains: 10 servers with 3 running, 4 migrated and 1 failed leave 2. A cancelled
// server that is not running therefore counts as queued.
TileCounts count_tiles(const std::vector<SourceServer>& servers) {
  TileCounts counts;
  for (const auto& server : servers) {
    ++counts.total;
    if (is_running(server.state)) {
      ++counts.running;
    } else if (server.state == ServerState::COMPLETED) {
      ++counts.migrated;
    } else if (server.state == ServerState::FAILED || server.state == ServerState::TEST_FAILED) {
      ++counts.failed;
    }
  }
  counts.queued = counts.total - counts.running - counts.migrated - counts.failed;
  return counts;
}

std::vector<std::string> error_lines_from_history(const std::vector<SourceServer>& servers) {
  std::vector<LogRecord> records;
  for (const auto& server : servers) {
    if (!server.run->history.is_array()) continue;
    for (const Json& item : server.run->history) {
      // A missing state reads as null, which equals no text, so such an entry is skipped without
      // an error.
      if (!item.is_object() || item.value("state", Json()) != to_string(ServerState::FAILED)) continue;
      const Json& ts = item.value("ts", Json());
      if (!ts.is_number() || !std::isfinite(ts.get<double>())) continue;
      const Json& detail = item.value("detail", Json());
      records.push_back(LogRecord{ts.get<double>(), "ERROR",
                                  "FAILED: " + (detail.is_string() ? detail.get<std::string>() : std::string()),
                                  server.hostname});
    }
  }
  // Records were gathered server by server, so they are sorted to read as one log. Records of the
  // same time stay in the order of the servers.
  std::stable_sort(records.begin(), records.end(), [](const LogRecord& a, const LogRecord& b) { return a.ts < b.ts; });
  std::vector<std::string> lines;
  for (const auto& record : records) lines.push_back(record.render());
  return lines;
}

std::vector<std::string> error_lines_of_log(std::string_view log_text) {
  // A record's first line: "HH:MM:SS LEVEL  ..." with the level in seven columns.
  const auto level_of = [](std::string_view line) -> std::string_view {
    // In "12:34:56 ERROR   text" the time fills columns 0 to 7, a space is at 8 and the level is
    // in 9 to 15, so a shorter line than 16 cannot start a record. An empty result means that the
    // line continues the record before it.
    if (line.size() < 16 || line[2] != ':' || line[5] != ':' || line[8] != ' ') return {};
    for (const std::size_t i : {0, 1, 3, 4, 6, 7}) {
      // The cast is needed because isdigit() is undefined for negative values, which bytes above
      // 127 can be where char is signed.
      if (!std::isdigit(static_cast<unsigned char>(line[i]))) return {};
    }
    std::string_view level = line.substr(9, 7);
    return level.substr(0, level.find(' '));
  };
  std::vector<std::string> lines;
  // Stays true from an ERROR line until the next record of another level. It is set together with
  // a push, so lines.back() below always has an element; continuation lines before the first
  // record are dropped.
  bool in_error = false;
  std::size_t start = 0;
  while (start < log_text.size()) {
    std::size_t end = log_text.find('\n', start);
    if (end == std::string_view::npos) end = log_text.size();
    std::string_view line = log_text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view level = level_of(line);
    if (!level.empty()) {
      in_error = level == "ERROR";
      if (in_error) lines.emplace_back(line);
    } else if (in_error) {
      // A continuation line, such as one of a multi-line message, joins the record's own string,
      // so one element of the result is one whole record. Blank lines inside it are kept.
      lines.back() += "\n";
      lines.back() += line;
    }
    // Steps over the newline. After a last line without one, this passes the end of the text and
    // stops the loop.
    start = end + 1;
  }
  return lines;
}

std::string render_html(const RunReport& report) {
  const auto window = run_window(report.servers);
  // At least one second, because the positions of the bars are divided by it; a window of {0, 0}
  // or a single instant would otherwise divide by zero.
  const double span = std::max(window.second - window.first, 1.0);
  std::string out;
  // A guess at the final size that saves reallocations; a longer page still grows as needed.
  out.reserve(4096 + report.servers.size() * 2048);
  out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Varnmoor run report - ";
  out += escaped(report.project_name);
  out += "</title><style>";
  out += style();
  out += "</style></head><body>\n<h1>Varnmoor run report</h1>\n";
  out += fmt::format("<p class=\"sub\">Project {} &middot; {} mode &middot; region {} &middot; {} server(s) &middot; "
                     "generated {} (local time)</p>\n",
                     escaped(report.project_name), escaped(report.mode), escaped(report.region),
                     report.servers.size(), local_date_time(report.generated_at));
  append_tiles(out, report.servers, window);

  out += "<h2>Timeline</h2>\n";
  append_legend(out);
  out += "<table class=\"timeline\"><tbody>\n";
  append_axis(out, window, span);
  // The index goes into the row's id, and append_final_table() numbers its rows the same way, so
  // "timeline-3" and "server-3" are the same server.
  for (std::size_t i = 0; i < report.servers.size(); ++i) {
    append_timeline_row(out, report.servers[i], i, window, span);
  }
  out += "</tbody></table>\n<h2>Servers</h2>\n";
  append_final_table(out, report.servers);

  // Counts elements, so a record that spans several lines is one error in this heading.
  out += fmt::format("<h2>Errors ({})</h2>\n", report.error_lines.size());
  if (report.error_lines.empty()) {
    out += "<p class=\"sub\">No ERROR lines.</p>\n";
  } else {
    out += "<pre id=\"errors\">";
    for (const auto& line : report.error_lines) {
      out += escaped(line);
      out += '\n';
    }
    out += "</pre>\n";
  }
  out += "</body></html>\n";
  return out;
}

}  // namespace varnmoor::report
