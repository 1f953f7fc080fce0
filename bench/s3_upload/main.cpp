// Upload throughput and memory: our streaming S3 client against the AWS CLI,
// both uploading the same file to the same s3rver on 127.0.0.1 in one run,
// both with their defaults (8 MiB parts, 10 at once): straight, then through
// a relay that paces every connection like a long-distance link.
//
// Usage: bench_s3_upload [size in MiB, default 1024]
// Prints the throughput of each and the peak resident memory of each process
// during its upload. Needs node with tests/fixtures/node_modules (s3rver) and
// the AWS CLI (Debian awscli).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "stdlib_aws/std_s3.h"
#include "support/peer_process.h"
#include "support/test_files.h"

namespace {

using varnmoor::testing::PeerProcess;
constexpr double MIB = 1024.0 * 1024.0;
constexpr const char* BUCKET = "varnmoor-bench";

// Peak resident set of this process since the last reset, in MiB.
double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1;
}

// Lets the next peak_rss_mib() measure from now on (Linux clear_refs).
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string aws_cli() {
  return std::filesystem::exists("/usr/bin/aws") ? "/usr/bin/aws" : "aws";
}

// Runs the AWS CLI upload; returns (seconds, peak RSS of the CLI in MiB).
std::pair<double, double> run_cli(const std::filesystem::path& file, const std::string& url,
                                  const std::filesystem::path& home) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("AWS_ACCESS_KEY_ID", "S3RVER", 1);
    ::setenv("AWS_SECRET_ACCESS_KEY", "S3RVER", 1);
    ::setenv("AWS_DEFAULT_REGION", "us-east-1", 1);
    ::setenv("AWS_CONFIG_FILE", (home / "config").c_str(), 1);
    ::setenv("AWS_SHARED_CREDENTIALS_FILE", (home / "credentials").c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    const std::string cli = aws_cli();
    const std::string target = std::string("s3://") + BUCKET + "/cli/image.raw";
    ::execlp(cli.c_str(), cli.c_str(), "s3", "cp", "--only-show-errors", "--endpoint-url", url.c_str(),
             file.c_str(), target.c_str(), static_cast<char*>(nullptr));
    std::perror("cannot run the AWS CLI");
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the AWS CLI upload failed");
  return {elapsed.count(), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// Uploads `file` with the AWS CLI and with our client through `url`, and prints both.
void compare(const std::string& title, const std::filesystem::path& file, std::uint64_t size, const std::string& url,
             const std::filesystem::path& home) {
  const auto [cli_seconds, cli_peak] = run_cli(file, url, home);

  varnmoor::Credentials credentials;
  credentials.access_key_id = "S3RVER";
  credentials.secret_access_key = "S3RVER";
  const varnmoor::StdS3 s3(credentials, url);
  const double baseline = peak_rss_mib();
  reset_peak_rss();
  const auto start = std::chrono::steady_clock::now();
  s3.upload_file(file, BUCKET, "ours/image.raw");
  const std::chrono::duration<double> ours = std::chrono::steady_clock::now() - start;
  const double our_peak = peak_rss_mib();

  const varnmoor::UploadPlan plan = varnmoor::StdS3::plan_upload(size);
  std::printf("%s: %llu MiB (%llu part(s) of %llu MiB, %d at once, both)\n", title.c_str(),
              static_cast<unsigned long long>(size >> 20), static_cast<unsigned long long>(plan.part_count),
              static_cast<unsigned long long>(plan.part_size >> 20), varnmoor::S3TransferSettings{}.max_concurrent_requests);
  std::printf("  varnmoor StdS3 : %8.1f MiB/s  (%.2f s)  peak RSS %.1f MiB (%.1f MiB before the upload)\n",
              size / MIB / ours.count(), ours.count(), our_peak, baseline);
  std::printf("  AWS CLI (peer) : %8.1f MiB/s  (%.2f s)  peak RSS %.1f MiB\n", size / MIB / cli_seconds, cli_seconds,
              cli_peak);
  std::printf("  ratio %.2fx; goal: throughput >= AWS CLI: %s; peak memory < 64 MiB: %s\n", cli_seconds / ours.count(),
              ours.count() <= cli_seconds ? "met" : "NOT met", our_peak < 64.0 ? "met" : "NOT met");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t size_mib = argc > 1 ? std::stoull(argv[1]) : 1024;
  const std::uint64_t size = size_mib * 1024 * 1024;
  // The capped link: every connection paced to 4 MiB/s, every chunk held 25 ms, at most 256 MiB sent.
  const std::uint64_t capped_size = std::min<std::uint64_t>(size, 256ull << 20);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("varnmoor-s3-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "s3rver");
  std::filesystem::create_directories(folder / "home");
  try {
    const auto file = varnmoor::testing::write_pattern_file(folder / "image.raw", size);
    PeerProcess s3rver({"node", varnmoor::testing::fixture("s3rver/run_s3rver.js"), (folder / "s3rver").string(), BUCKET});
    compare("straight to s3rver on 127.0.0.1", file, size, s3rver.url(), folder / "home");

    const auto capped_file = varnmoor::testing::write_pattern_file(folder / "capped.raw", capped_size);
    PeerProcess relay({varnmoor::testing::python3(), varnmoor::testing::fixture("relay/capped_relay.py"),
                       std::to_string(s3rver.port()), std::to_string(4 << 20), "25"});
    compare("through a relay capping each connection at 4 MiB/s with a 25 ms hold", capped_file, capped_size,
            relay.url(), folder / "home");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_s3_upload: %s\n", error.what());
    std::filesystem::remove_all(folder);
    return 1;
  }
  std::filesystem::remove_all(folder);
  return 0;
}
