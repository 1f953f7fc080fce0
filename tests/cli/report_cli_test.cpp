// varnmoor-cli report, rendered by headless Chromium: the page a browser makes
// of it has every server's row and timeline, and its picture shows the bars in
// the window's state colours.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "models/project.h"

namespace varnmoor::cli_test {
namespace {

// Runs headless Chromium on a file with one extra switch (--dump-dom or
// --screenshot=...), standard output to `out`; false when it fails or takes
// longer than a minute. Every network feature Chromium has is switched off and
// its profile is a new empty folder.
bool chromium(const fs::path& profile, const std::string& action, const fs::path& page, const fs::path& out) {
  fs::create_directories(profile);
  // The first entry is the program's own name, as argv expects. The window size also fixes the
  // size of the screenshot, which the picture test checks.
  const std::vector<std::string> args = {"chromium",
                                         "--headless",
                                         "--no-sandbox",
                                         "--disable-gpu",
                                         "--disable-quic",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--user-data-dir=" + profile.string(),
                                         "--window-size=1280,1600",
                                         action,
                                         "file://" + page.string()};
  const pid_t pid = fork();
  if (pid == 0) {
    // O_TRUNC clears what an earlier run left, so the caller reads this run's output only.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(fd, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);  // Chromium complains of the missing session bus
    std::vector<char*> argv;
    // execvp wants pointers to non-const char but does not write through them. They point into
    // args, which stays alive until the program is replaced.
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp("chromium", argv.data());
    // Reached only when execvp fails. _exit leaves without running the test program's exit
    // handlers or flushing its copied buffers a second time, and 127 makes the parent return
    // false.
    _exit(127);
  }
  // The steady clock keeps the limit at 60 seconds even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  // With WNOHANG, waitpid answers 0 while the child still runs, so the loop can look at the
  // deadline every 50 ms.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // The killed child still has to be waited for, or it would stay behind as a zombie.
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The exit code means something only after a normal exit, so WIFEXITED is asked first; a crash
  // by signal counts as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The size and a count of pixels for each colour; positions and alpha are not kept, so a test can
// ask how much of a colour there is but not where.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::map<std::uint32_t, long> pixels_by_colour;  // 0xRRGGBB -> count
};

// Reads four bytes, most significant first; the caller makes sure they exist. Each goes through
// uint8_t because a signed char of 0x80 or more would spread its sign over the upper bits. Bytes
// 00 00 05 00 give 1280.
std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
  return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
}

// The colours of an 8-bit RGB or RGBA PNG, as Chromium writes its screenshots.
Picture read_png(const std::string& file) {
  if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) throw std::runtime_error("not a PNG");
  Picture picture;
  // Stays 0 until an IHDR chunk is read, which is how a file without one is noticed below.
  int channels = 0;
  std::string compressed;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum. The first starts
  // after the 8-byte signature; the checksum is stepped over, not compared.
  for (std::size_t at = 8; at + 8 <= file.size();) {
    const std::uint32_t length = big_endian(file, at);
    const std::string type = file.substr(at + 4, 4);
    if (at + 12 + length > file.size()) throw std::runtime_error("PNG chunk beyond the file");
    // The data begins at offset 8 of the chunk: width, height, then one byte of bit depth at 16
    // and one of colour type at 17. Type 2 is RGB, 6 is RGBA.
    if (type == "IHDR") {
      picture.width = big_endian(file, at + 8);
      picture.height = big_endian(file, at + 12);
      const int depth = std::uint8_t(file[at + 16]);
      const int colour_type = std::uint8_t(file[at + 17]);
      if (depth != 8 || (colour_type != 2 && colour_type != 6)) throw std::runtime_error("not 8-bit RGB(A)");
      channels = colour_type == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      // All IDAT chunks together hold one zlib stream that may be cut anywhere, so they are joined
      // before inflating.
      compressed += file.substr(at + 8, length);
    }
    at += 12 + length;
  }
  const std::size_t stride = std::size_t(picture.width) * channels;
  // Each row carries one filter byte before its pixels: 1280 RGB pixels make 3,840 + 1 bytes,
  // times 1600 rows 6,145,600.
  std::vector<std::uint8_t> raw((stride + 1) * picture.height);
  uLongf raw_size = raw.size();
  // The missing header is tested first, so nothing is inflated without a known size. Too much data
  // makes uncompress fail, too little shows in raw_size.
  if (channels == 0 || uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(compressed.data()),
                                  compressed.size()) != Z_OK ||
      raw_size != raw.size()) {
    throw std::runtime_error("PNG image data does not inflate to its size");
  }
  // PNG treats the row above the first one as zeros, hence the cleared start value.
  std::vector<std::uint8_t> previous(stride, 0), row(stride);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t filter = raw[y * (stride + 1)];
    const std::uint8_t* in = &raw[y * (stride + 1) + 1];
    for (std::size_t i = 0; i < stride; ++i) {
      // Neighbours are the same channel one pixel to the left (a), above (b) and above left (c),
      // taken from decoded bytes, so rows and bytes must be decoded in order. Left of the first
      // pixel counts as 0.
      const int a = i >= std::size_t(channels) ? row[i - channels] : 0;
      const int b = previous[i];
      const int c = i >= std::size_t(channels) ? previous[i - channels] : 0;
      int predicted = 0;
      switch (filter) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        // The sum is an int and so keeps its carry: 200 and 100 give 150.
        case 3: predicted = (a + b) / 2; break;
        case 4: {
          // The Paeth filter picks the neighbour nearest to a + b - c, ties going to a, then b.
          // For a = 10, b = 20, c = 12, p is 18, the distances are 8, 2 and 6, and b is taken.
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: break;
      }
      // The addition wraps at 256, as the filter is defined: 250 + 10 gives 4.
      row[i] = std::uint8_t(in[i] + predicted);
    }
    for (std::size_t x = 0; x < stride; x += channels) {
      ++picture.pixels_by_colour[(std::uint32_t(row[x]) << 16) | (std::uint32_t(row[x + 1]) << 8) | row[x + 2]];
    }
    // The decoded row becomes the one above; the old buffer is overwritten from its start before
    // it is read.
    std::swap(previous, row);
  }
  return picture;
}

TEST_F(CliTest, ReportRenderedByChromiumHasEveryServersRowAndTimeline) {
  prepare_project("plan.json");
  ASSERT_EQ(cli({"run", "plan.json", "--speed", "100000"}).status, 0);
  const CliResult report = cli({"report", "plan.json", "-o", "report.html"});
  ASSERT_EQ(report.status, 0) << report.err;
  // Loaded after the run and the report, so the indexes and host names are those the page was made
  // from.
  const MigrationProject project = MigrationProject::from_dict(Json::parse(file("plan.json")));

  ASSERT_TRUE(chromium(at("profile-dom"), "--dump-dom", at("report.html"), at("dom.html")))
      << "is Debian's chromium package installed (scripts/install-deps)?";
  const std::string dom = file("dom.html");
  for (std::size_t i = 0; i < project.servers.size(); ++i) {
    const std::string& host = project.servers[i].hostname;
    SCOPED_TRACE(host);
    const std::regex row("<tr id=\"server-" + std::to_string(i) + "\" class=\"server-row\"><td>" + host +
                         "</td><td>[A-Z0-9]+</td><td[^>]*>Migrated</td>");
    EXPECT_TRUE(std::regex_search(dom, row));
    // The plus sign demands at least one bar, and nothing but titled bars may stand inside the
    // svg.
    const std::regex timeline("<tr id=\"timeline-" + std::to_string(i) + "\" class=\"server-timeline\"><th[^>]*>" + host +
                              "</th><td><svg[^>]*>(<rect [^>]*><title>[^<]*</title></rect>)+</svg>");
    EXPECT_TRUE(std::regex_search(dom, timeline));
  }

  // Chromium writes the picture itself to the path in the switch; screenshot.log only takes its
  // standard output.
  ASSERT_TRUE(chromium(at("profile-png"), "--screenshot=" + at("report.png").string(), at("report.html"),
                       at("screenshot.log")));
  const Picture picture = read_png(file("report.png"));
  EXPECT_EQ(picture.width, 1280u);
  EXPECT_EQ(picture.height, 1600u);
  // The bars, drawn in the window's colours: every server ends Migrated (OK
  // green), after states in its dark orange.
  const auto count = [&](std::uint32_t colour) {
    const auto found = picture.pixels_by_colour.find(colour);
    return found == picture.pixels_by_colour.end() ? 0L : found->second;
  };
  // The limit is 600 pixels where ten full marks have 840, which leaves room for edge pixels
  // blended into another colour.
  EXPECT_GT(count(0x1e7f4f), 10L * 6 * 10) << "ten end marks of 6 x 14 px at least";
  EXPECT_GT(count(0xcc7a00), 5000L);
}

TEST_F(CliTest, ReportTakesTheErrorLinesOfASavedLogElseOfTheHistory) {
  prepare_project("plan.json");
  ASSERT_EQ(cli({"run", "plan.json", "--speed", "100000", "--failure-rate", "1"}).status, 1);
  const CliResult from_history = cli({"report", "plan.json"});
  ASSERT_EQ(from_history.status, 0) << from_history.err;
  const MigrationProject project = MigrationProject::from_dict(Json::parse(file("plan.json")));
  // Counted from the saved project, so the test does not depend on how many servers the simulation
  // fails.
  const auto failed = std::count_if(project.servers.begin(), project.servers.end(),
                                    [](const SourceServer& server) { return server.state == ServerState::FAILED; });
  ASSERT_GT(failed, 0);
  EXPECT_NE(from_history.out.find("<h2>Errors (" + std::to_string(failed) + ")</h2>"), std::string::npos)
      << "one line per failure";
  EXPECT_NE(from_history.out.find("ERROR   [erp-app-01] FAILED: [SimulatedFailure]"), std::string::npos);

  // One ERROR line among three shows the filtering, and its angle brackets show that log text is
  // escaped before it enters the page.
  write("run.log", "12:00:00 INFO    Starting\n12:00:01 ERROR   Refused to start: <bucket>\n12:00:02 INFO    end\n");
  const CliResult from_log = cli({"report", "plan.json", "--log", "run.log", "-o", "report.html"});
  ASSERT_EQ(from_log.status, 0) << from_log.err;
  const std::string html = file("report.html");
  EXPECT_NE(html.find("<h2>Errors (1)</h2>"), std::string::npos);
  EXPECT_NE(html.find("12:00:01 ERROR   Refused to start: &lt;bucket&gt;"), std::string::npos);

  // An output path that names either input is refused with status 2, so a report cannot replace
  // the project or the log it is made from.
  for (const char* input : {"plan.json", "run.log"}) {
    const CliResult over_input = cli({"report", "plan.json", "--log", "run.log", "-o", input});
    EXPECT_EQ(over_input.status, 2) << input;
  }
  EXPECT_EQ(file("run.log").substr(0, 8), "12:00:00");
}

}  // namespace
}  // namespace varnmoor::cli_test
