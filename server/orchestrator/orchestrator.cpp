// The frame of a run: plan check, worker pool, states, events, cancellation.
#include "orchestrator/orchestrator.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "models/bucket_name.h"
#include "models/run_attempt.h"
#include "orchestrator/continuation.h"
#include "orchestrator/prelaunch_checks.h"
#include "orchestrator/readiness.h"
#include "orchestrator/duplicate_servers.h"
#include "sizing/sizing.h"
#include "util/clock.h"
#include "util/number_format.h"

namespace varnmoor {

namespace {

const char* py_bool(bool value) { return value ? "True" : "False"; }

// A planned instance type the catalogue does not know (it costs nothing and
// cannot be checked), or one with fewer vCPUs or less memory than the server.
// What of a server's size is unknown (left empty by an import that found a
// value no server has, or never given): warnings, like an unknown CPU count
// under MGN, since the operator may have chosen the instance type by hand.
std::vector<PlanProblem> unknown_size_problems(const SourceServer& server) {
  std::vector<PlanProblem> problems;
  constexpr std::string_view ENTER_IT = "enter it in the inventory (Inventory tab) and right-size the server";
  if (server.method != MigrationMethod::MGN && server.cpus == 0) {
    problems.push_back({PlanProblemKind::CPU_UNKNOWN,
                        fmt::format("{}: CPU count unknown; {}.", server.hostname, ENTER_IT), false});
  }
  if (!(server.ram_gb > 0.0)) {
    problems.push_back({PlanProblemKind::SIZE_UNKNOWN,
                        fmt::format("{}: memory size unknown; {}.", server.hostname, ENTER_IT), false});
  }
  std::vector<std::string> unsized;
  for (const DiskSpec& disk : server.disks) {
    if (!(disk.size_gb > 0.0)) unsized.push_back("'" + disk.name + "'");
  }
  if (!unsized.empty()) {
    problems.push_back({PlanProblemKind::SIZE_UNKNOWN,
                        fmt::format("{}: size of disk {} unknown; {}.", server.hostname, fmt::join(unsized, ", "),
                                    ENTER_IT),
                        false});
  }
  return problems;
}

// A planned instance type the catalogue does not know (it costs nothing and
// cannot be checked), or one with fewer vCPUs or less memory than the server.
std::optional<std::string> instance_type_problem(const SourceServer& server) {
  // Expects a type to have been chosen: check_plan reports an empty one itself and calls this only
  // for the others.
  const std::string& type = server.target_instance_type;
  const auto specs = sizing::specs_of(type);
  if (!specs) {
    return server.hostname + ": instance type '" + type +
           "' is not in the instance catalogue, so it cannot be costed or checked against the server (Plan tab).";
  }
  // Both limits must hold, and an exact match is enough. A server with 4 CPUs and 16 GB fits a
  // type with 4 vCPUs and 16 GiB, but one with 8 vCPUs and 8 GiB is reported for its memory. A CPU
  // count of 0 (unknown) passes the first comparison.
  if (specs->vcpus >= server.cpus && specs->memory_gib >= server.ram_gb) return std::nullopt;
  return server.hostname + ": instance type " + type + " (" + std::to_string(specs->vcpus) + " vCPU / " +
         format_general(specs->memory_gib) + " GiB) is smaller than the server (" + std::to_string(server.cpus) +
         " vCPU / " + format_general(server.ram_gb) + " GiB); right-size it or choose a larger type (Plan tab).";
}

// Applied before the options are stored, so the rest of the class can rely on at least one worker
// (0 or -3 becomes 1) and a speed of at least 0.1.
OrchestratorOptions normalised(OrchestratorOptions options) {
  options.concurrency = std::max(1, options.concurrency);
  options.speed = std::max(0.1, options.speed);
  return options;
}

}  // namespace

Orchestrator::Orchestrator(std::shared_ptr<Provider> provider, OrchestratorOptions options)
    : provider_(std::move(provider)), options_(normalised(std::move(options))), checks_(options_.checks, provider_) {}

Orchestrator::~Orchestrator() {
  // The jobs on the pool hold a plain pointer to this object, so it must outlive them. Cancelling
  // first keeps the wait below from lasting as long as the migrations would.
  if (running()) cancel_all();
  // Always waits, even when running() already reads false: the last worker
  // publishes that while it still holds the lock it then notifies and
  // releases, so only taking the lock here knows that it is done with this
  // object.
  wait();
}

std::optional<double> Orchestrator::started_at() const {
  MutexLock lock(lock_);
  return started_at_;
}

std::optional<double> Orchestrator::finished_at() const {
  MutexLock lock(lock_);
  return finished_at_;
}

// ---- logging and events ------------------------------------------------------

void Orchestrator::log(const std::string& message, LogLevel level, const std::string& server) {
  events_.push(LogEvent{LogRecord{now_epoch(), to_string(level), message, server}});
}

void Orchestrator::log(const std::string& message, LogLevel level, const SourceServer& server) {
  log(message, level, server.hostname);
}

void Orchestrator::emit_server(const SourceServer& server) {
  if (options_.journal) options_.journal->record(server);
  events_.push(ServerEvent{server});
}

void Orchestrator::make_durable(const SourceServer& server) {
  // Passes on only the uid, not the contents: a change has to go through emit_server first to be
  // covered. Without a journal this does nothing.
  if (options_.journal) options_.journal->make_durable(server.uid());
}

std::string Orchestrator::run_id() const {
  MutexLock lock(lock_);
  return run_id_;
}

// Returns the token kept for this purpose, or makes, records and emits a new one. Both paths end
// in make_durable, so the caller can send its request knowing that a resumed run will find the
// same token. Takes lock_ through run_id(), so it must not be called with the lock held.
std::string Orchestrator::client_token(SourceServer& server, const std::string& purpose) {
  if (auto kept = server.run->client_tokens.find(purpose); kept != server.run->client_tokens.end()) {
    make_durable(server);
    return kept->second;
  }
  // FNV-1a of the uid: the same server gets the same token within a run, and
  // the token stays within the 64 characters EC2 accepts.
  std::uint64_t hash = 14695981039346656037ULL;
  // Unsigned bytes keep a host name's non-ASCII characters from being sign-extended, which would
  // change the hash between platforms.
  for (const unsigned char c : server.uid()) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  // The hash is padded to 16 hex digits. Run id "run-1" and purpose "RunInstances" give
  // "run-1-RunInstances-" and the digits, 35 characters in all. The purpose keeps a server's
  // different requests from sharing a token.
  std::string token = fmt::format("{}-{}-{:016x}", run_id(), purpose, hash);
  server.run.edit().client_tokens[purpose] = token;
  emit_server(server);
  make_durable(server);
  return token;
}

void Orchestrator::set_state(SourceServer& server, ServerState state, const std::string& detail,
                             std::optional<double> progress) {
  // The change is recorded before it is emitted, so the snapshot already shows the new state, its
  // detail and its history entry.
  server.record(state, detail, progress);
  emit_server(server);
  log(detail.empty() ? to_string(state) : to_string(state) + " - " + detail, LogLevel::INFO, server);
}

void Orchestrator::fail(SourceServer& server, const std::string& message, const std::string& code) {
  // Set before set_state, whose snapshot must already carry the error. Code "Throttling" with
  // message "slow down" is kept as "[Throttling] slow down"; without a code the message stands
  // alone. Passing the current progress on leaves the percentage where the server stopped.
  server.run.edit().last_error = code.empty() ? message : "[" + code + "] " + message;
  set_state(server, ServerState::FAILED, server.run->last_error, server.progress);
  log("FAILED: " + server.run->last_error, LogLevel::ERROR, server);
}

void Orchestrator::cancelled(SourceServer& server) { set_state(server, ServerState::CANCELLED, "cancelled by operator"); }

void Orchestrator::check_cancel(const SourceServer& server) {
  if (cancel_all_.is_set()) throw AWSError("cancelled by operator", CODE_CANCELLED);
  MutexLock lock(lock_);
  const auto found = server_flags_.find(server.uid());
  if (found != server_flags_.end() && found->second->is_set()) {
    throw AWSError("cancelled by operator", CODE_CANCELLED);
  }
}

// Makes the callback the provider's long steps report to. It is also how a cancellation reaches
// them: the throw leaves through the provider's wait. The server is captured by reference, so the
// callback must not outlive it.
ProgressCallback Orchestrator::progress(SourceServer& server, const std::shared_ptr<Flag>& flag) {
  return [this, &server, flag](const std::string& label, double percent) {
    if (cancel_all_.is_set() || (flag && flag->is_set())) throw AWSError("cancelled by operator", CODE_CANCELLED);
    // Written straight to the fields instead of through record(), so frequent reports do not
    // lengthen the history. A tie goes to the even digit: 12.25 becomes 12.2.
    server.progress = round_half_even(percent, 1);
    server.run.edit().status_detail = label.empty() ? to_string(server.state) : to_string(server.state) + " - " + label;
    emit_server(server);
  };
}

// ---- plan check ----------------------------------------------------------------

std::vector<PlanProblem> Orchestrator::check_plan(const std::vector<SourceServer>& servers) const {
  if (servers.empty()) return {{PlanProblemKind::NO_SERVERS, "No servers selected for migration.", true}};
  std::vector<PlanProblem> problems;
  const auto uses = [&](MigrationMethod method) {
    return std::any_of(servers.begin(), servers.end(), [&](const SourceServer& s) { return s.method == method; });
  };
  const auto missing = options_.target.missing();
  if (!missing.empty() && (uses(MigrationMethod::MGN) || uses(MigrationMethod::EC2))) {
    problems.push_back({PlanProblemKind::TARGET_INCOMPLETE,
                        fmt::format("Target configuration incomplete: {} (see Target Environment tab).",
                                    fmt::join(missing, ", ")),
                        true});
  }
  if (uses(MigrationMethod::VMIE)) {
    if (options_.target.import_bucket.empty()) {
      problems.push_back(
          {PlanProblemKind::NO_BUCKET, "VM Import/Export needs an S3 bucket (Target Environment tab).", true});
    } else if (const auto problem = bucket_name_problem(options_.target.import_bucket)) {
      problems.push_back({PlanProblemKind::BUCKET_NAME,
                          bucket_name_refusal(options_.target.import_bucket, *problem) +
                              " Name an S3 bucket that follows S3's rules (Target Environment tab).",
                          true});
    }
    // A live upload without an image fails for certain; the simulated account makes its own image.
    const bool live = !provider_->is_simulated();
    for (const auto& server : servers) {
      if (server.method != MigrationMethod::VMIE) continue;
      if (server.image_path.empty()) {
        problems.push_back({PlanProblemKind::NO_DISK_IMAGE,
                            server.hostname + ": VM Import/Export requires a local disk image path (OVA/VHD/VMDK).",
                            live});
      }
      if (server.server_type == ServerType::PHYSICAL) {
        problems.push_back({PlanProblemKind::PHYSICAL_IMAGE,
                            server.hostname + ": physical servers cannot be exported as a disk image - use MGN.",
                            false});
      }
    }
  }
  for (const auto& server : servers) {
    if (server.method == MigrationMethod::MGN && server.cpus == 0) {
      problems.push_back({PlanProblemKind::CPU_UNKNOWN,
                          server.hostname + ": CPU count unknown; MGN right-sizing will be unreliable.", false});
    }
    for (auto& problem : unknown_size_problems(server)) problems.push_back(std::move(problem));
    if (server.target_instance_type.empty()) {
      problems.push_back(
          {PlanProblemKind::NO_INSTANCE_TYPE, server.hostname + ": no target instance type chosen (Plan tab).", false});
    } else if (auto problem = instance_type_problem(server)) {
      problems.push_back({PlanProblemKind::INSTANCE_TYPE, std::move(*problem), false});
    }
  }
  for (auto& problem : duplicate_server_problems(servers)) {
    problems.push_back({PlanProblemKind::DUPLICATE_SERVER, std::move(problem), true});
  }
  for (auto& warning : readiness_warnings(servers, *provider_)) problems.push_back(std::move(warning));
  return problems;
}

std::vector<std::string> Orchestrator::validate(const std::vector<SourceServer>& servers) const {
  std::vector<std::string> texts;
  for (auto& problem : check_plan(servers)) texts.push_back(std::move(problem.text));
  return texts;
}

// ---- a run -------------------------------------------------------------------------

int Orchestrator::start(const std::vector<SourceServer>& servers) {
  if (running()) throw std::logic_error("a migration is already running");
  const auto refuse_when_blocking = [this](const std::vector<PlanProblem>& problems) {
    std::vector<std::string> blocking;
    for (const auto& problem : problems) {
      if (problem.blocking) blocking.push_back(problem.text);
    }
    if (!blocking.empty()) {
      for (const auto& problem : problems) log(problem.text, LogLevel::ERROR);
      throw AWSError(fmt::format("{}", fmt::join(blocking, "; ")), CODE_VALIDATION_FAILED);
    }
    for (const auto& problem : problems) log(problem.text, LogLevel::WARNING);
  };
  refuse_when_blocking(check_plan(servers));
  // The live account is asked only now that the operator has started the run.
  for (const auto& warning : quota_warnings(servers, options_.target, *provider_)) log(warning, LogLevel::WARNING);
  refuse_when_blocking(check_launch_resources(servers, options_.target, *provider_));

  auto pool = std::make_shared<WorkerPool>(options_.concurrency, "migrator");
  {
    MutexLock lock(lock_);
    cancel_all_.clear();
    running_ = true;
    started_at_ = now_epoch();
    finished_at_.reset();
    pool_ = pool;
    run_id_ = options_.run_id.empty() ? new_id("run") : options_.run_id;
    // Fixed before the first submission, so a worker that ends while the rest
    // are still being submitted cannot end the run early.
    run_size_ = servers.size();
    ended_count_ = 0;
  }
  log("Starting " + std::to_string(servers.size()) + " migration(s) against " +
      (provider_->is_simulated() ? "simulated" : "LIVE AWS") + " | region=" + options_.target.region +
      " | concurrency=" + std::to_string(options_.concurrency) + " | agent=" + py_bool(options_.install_agent) +
      " test=" + py_bool(options_.run_test) + " cutover=" + py_bool(options_.run_cutover));

  for (const auto& original : servers) {
    auto server = std::make_shared<SourceServer>(original);
    server->run.edit().last_error.clear();
    // A server starting afresh begins a new attempt: new tokens and a new
    // upload (a kept token would make AWS answer with what an earlier run
    // created), and the earlier attempt's ids moved to its history, where a
    // resume of this attempt cannot adopt them.
    // A held server, or an MGN server a rehearsal left without a cutover, goes
    // on from where it stands.
    const std::optional<ServerState> continuing =
        options_.resume ? continuation_state(*server, options_.run_cutover) : std::nullopt;
    const bool resuming = continuing || (options_.resume && is_interrupted(*server));
    const ServerState from = continuing ? *continuing : resuming ? resume_state(*server) : ServerState::DISCOVERED;
    if (server->run->held_after) server->run.edit().held_after.reset();
    if (continuing) server->state = from;  // a rehearsal's "Migrated" no more
    if (resuming) {
      provider_->take_recorded_state(*server, options_.target);
    } else {
      start_new_attempt(*server);
    }
    auto flag = std::make_shared<Flag>();
    {
      MutexLock lock(lock_);
      server_flags_[server->uid()] = flag;
    }
    pool->submit([this, server, flag, resuming, continuing, from] {
      try {
        if (continuing) {
          log("continuing at " + to_string(from), LogLevel::INFO, *server);
        } else if (resuming) {
          log("resuming at " + to_string(from), LogLevel::INFO, *server);
        }
        run_server(*server, flag, from);
      } catch (const std::exception& error) {
        fail(*server, error.what(), {});
      } catch (...) {
        fail(*server, "unknown error", {});
      }
      on_done(*server);
    });
  }
  return static_cast<int>(servers.size());
}

void Orchestrator::run_server(SourceServer& server, const std::shared_ptr<Flag>& flag, ServerState from) {
  try {
    // A server cancelled while it waited in the pool ends here, before its flow touches the
    // account.
    check_cancel(server);
    switch (server.method) {
      case MigrationMethod::MGN: migrate_mgn(server, flag, from); break;
      case MigrationMethod::VMIE: migrate_vmie(server, flag, from); break;
      default: migrate_rebuild(server, flag, from); break;
    }
  } catch (const AWSError& error) {
    if (error.is_cancelled()) {
      cancelled(server);
    } else {
      fail(server, error.what(), error.code());
    }
  } catch (const std::exception& error) {
    fail(server, error.what(), {});
  }
}

void Orchestrator::on_done(SourceServer& server) {
  MutexLock lock(lock_);
  ++ended_count_;
  server_flags_.erase(server.uid());
  if (ended_count_ < run_size_) return;

  finished_at_ = now_epoch();
  const double elapsed = started_at_ ? *finished_at_ - *started_at_ : 0.0;
  log("All migrations finished in " + format_fixed(elapsed, 1) + "s", LogLevel::SUCCESS);
  events_.push(RunFinished{elapsed});
  // This runs on one of the pool's own threads: shut it down without waiting,
  // and touch nothing of this object once the lock is released, since a driver
  // blocked in wait() may destroy it right away.
  auto pool = std::move(pool_);
  running_ = false;
  run_ended_.notify_all();
  lock.unlock();
  pool->shutdown();
}

void Orchestrator::wait() {
  MutexLock lock(lock_);
  while (running_.load()) run_ended_.wait(lock_);
}

void Orchestrator::cancel_all() {
  cancel_all_.set();
  {
    MutexLock lock(lock_);
    for (auto& [uid, flag] : server_flags_) flag->set();
  }
  try {
    provider_->request_stop();
  } catch (...) {
    // A backend that cannot stop still ends at the engine's next cancellation point.
  }
  log("Cancellation requested for all running migrations", LogLevel::WARNING);
}

void Orchestrator::cancel_server(const SourceServer& server) {
  std::shared_ptr<Flag> flag;
  {
    MutexLock lock(lock_);
    if (auto found = server_flags_.find(server.uid()); found != server_flags_.end()) flag = found->second;
  }
  if (flag) {
    flag->set();
    log("Cancellation requested for " + server.hostname, LogLevel::WARNING, server);
  } else {
    log(server.hostname + " is not currently running", LogLevel::WARNING, server);
  }
}

}  // namespace varnmoor
