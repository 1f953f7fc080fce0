/*
 * Forks a child whose standard output and error share one pipe, then drains that pipe while
 * sampling the child's write counter and the watched files' times. End of file on the pipe ends
 * the loop. The child is then waited for in two stages, because its /proc entry vanishes once it
 * is reaped: first without reaping, to read the counter a last time, then with wait4 for status
 * and usage.
 */
#include "child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace varnmoor::bench {

namespace {

using Clock = std::chrono::steady_clock;

// wchar of /proc/<pid>/io; -1 when it cannot be read.
long long bytes_written(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return -1;
}

// The newest modification time of the files, in seconds since the epoch; 0 when none exists.
double newest_change(const std::vector<std::filesystem::path>& files) {
  double newest = 0;
  for (const auto& file : files) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) continue;
    newest = std::max(newest, static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9);
  }
  return newest;
}

// Uses the system clock because file modification times are on that clock; the steady clock that
// times the run can't be compared with them.
double wall_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

ChildRun run_child(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& folder,
                   const std::vector<std::string>& environment, const std::vector<std::filesystem::path>& watched) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  const auto started = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    // putenv keeps the pointer, not a copy; the strings stay alive in the child's memory until
    // execv.
    for (const std::string& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ChildRun run;
  std::string printed;
  long long written = 0;
  // Starting from now keeps a file last changed long before the run from counting as quiet time.
  double last_change = wall_now();
  char buffer[65536];
  for (;;) {
    pollfd wait_for{out[0], POLLIN, 0};
    // The 50 ms limit keeps the sampling below going while the child prints nothing.
    const int ready = ::poll(&wait_for, 1, 50);
    if (ready > 0) {
      const ssize_t got = ::read(out[0], buffer, sizeof buffer);
      if (got <= 0) break;
      run.printed += got;
      printed.append(buffer, static_cast<std::size_t>(got));
      // Bounds memory on long output: past 65,536 bytes only the last 32,768 stay, while
      // run.printed still counts everything.
      if (printed.size() > (1 << 16)) printed.erase(0, printed.size() - (1 << 15));
    }
    const double now = wall_now();
    if (const double changed = newest_change(watched); changed > last_change) last_change = changed;
    run.longest_quiet_s = std::max(run.longest_quiet_s, now - last_change);
    // A failed read gives -1 and leaves the last good sample in place.
    if (const long long sample = bytes_written(pid); sample >= 0) written = sample;
  }
  // Exited but not reaped: its counters are still there to read once more.
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  if (const long long sample = bytes_written(pid); sample >= 0) written = sample;
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  run.wall_s = std::chrono::duration<double>(Clock::now() - started).count();
  ::close(out[0]);
  // A child ended by a signal has no exit code and is reported as -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peak_kib = usage.ru_maxrss;
  // wchar also counts what went into the pipe: 5,000,000 with 20,000 printed leaves 4,980,000.
  run.written = written - run.printed;
  const std::size_t from = printed.size() > 2000 ? printed.size() - 2000 : 0;
  run.tail = printed.substr(from);
  return run;
}

}  // namespace varnmoor::bench
