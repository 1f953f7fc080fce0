/*
 * Builds the shared base the rest of the backend stands on: checked options, one cached client per
 * service and region, error codes, and a polling loop. A request goes through a typed accessor
 * such as ec2() to client(), which builds on first use and then answers from the cache. Failures
 * keep their code through err_code, and expiry_advice adds a hint when that code means expired
 * keys. Long waits run in poll, which the stop flag ends; close sets that flag and empties the
 * caches.
 */
#include "real_aws/real_aws.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "stdlib_aws/endpoint.h"
#include "stdlib_aws/stdlib_clients.h"

namespace varnmoor {

namespace {

std::string region_of(const Credentials& credentials) {
  return credentials.region.empty() ? "us-east-1" : credentials.region;
}

// "timed out after 900s ...": whole seconds, no decimals.
std::string whole_seconds(double seconds) {
  // The cast below is undefined for NaN and infinity, so both are answered here: NaN and minus
  // infinity give "0". Finite values lose their fraction, so 90.7 gives "90".
  if (!std::isfinite(seconds)) return seconds > 0 ? "inf" : "0";
  return std::to_string(static_cast<long long>(std::max(0.0, seconds)));
}

// The transport of advisory reads: one attempt within the advisory bounds.
TransportOptions advisory(TransportOptions options) {
  options.retry.max_attempts = 1;
  options.timeouts = {RealAWS::ADVISORY_STALL, RealAWS::ADVISORY_DEADLINE};
  return options;
}

}  // namespace

// Members initialise in the header's declaration order, not the order of this list: credentials_
// must stay before region_, and poll_interval_ before reads_ and status_poll_, which read it.
RealAWS::RealAWS(Credentials credentials, RealAWSOptions options)
    : credentials_(std::move(credentials)),
      options_(std::move(options)),
      // The minimum first: std::max keeps it against a NaN as well.
      poll_interval_(std::max(MIN_POLL_INTERVAL, options_.poll_interval)),
      region_(region_of(credentials_)),
      force_stdlib_(options_.force_stdlib || (options_.transport.endpoint_url.has_value() &&
                                              !options_.transport.endpoint_url->empty())),
      reads_(
          poll_interval_, [this](const std::vector<std::string>& ids) { return mgn_source_servers_by_id(ids); },
          [this] { return mgn_list_unarchived_source_servers(); }),
      status_poll_(poll_interval_) {
  // A URL the transport will not use is refused now, before any request is made.
  if (const auto& url = options_.transport.endpoint_url; url && !url->empty()) check_endpoint_url(*url);
  for (const auto& [service, url] : options_.transport.service_endpoint_urls) check_endpoint_url(url);
  // Every client signs through one provider: the backend's own keys unless another source was given.
  if (!options_.transport.credentials) options_.transport.credentials = static_credentials(credentials_);
}

AwsKeys RealAWS::current_keys() const {
  try {
    return options_.transport.credentials->keys();
  } catch (const AWSError&) {
    // Rethrown as it is, so the provider's own code survives instead of becoming
    // "CredentialsUnavailable".
    throw;
  } catch (const std::exception& failure) {
    throw AWSError(failure.what(), "CredentialsUnavailable");
  }
}

std::string RealAWS::expiry_advice(const std::string& code) const {
  if (code != "ExpiredToken" && code != "ExpiredTokenException" && code != "RequestExpired") return {};
  // The pointer is never null here, because the constructor fills it in when the options bring
  // none.
  if (options_.transport.credentials->renewable()) return {};
  return " The temporary credentials (the session token) have expired and cannot be renewed here: get new "
         "temporary keys, or use an AWS profile that renews them, and test the connection again.";
}

std::string RealAWS::replication_template_id() const {
  MutexLock lock(templates_mutex_);
  return replication_template_id_;
}

std::string RealAWS::launch_template_id() const {
  MutexLock lock(templates_mutex_);
  return launch_template_id_;
}

void RealAWS::close() {
  // Set before the caches are emptied, so a running poll ends at its next check. It stays set
  // until resume() clears it.
  stop_.set();
  {
    MutexLock lock(clients_mutex_);
    // Drops only the cache's share: a caller still holding a client keeps it alive, and a later
    // client() call builds a new one.
    clients_.clear();
  }
  reads_.clear();
}

std::shared_ptr<BaseClient> RealAWS::client(const std::string& service, const std::string& region) {
  const std::string key = service + ":" + (region.empty() ? region_ : region);
  {
    MutexLock lock(clients_mutex_);
    if (const auto found = clients_.find(key); found != clients_.end()) return found->second;
  }
  // Built outside the lock; when two threads build the same client, either is kept.
  // The built-in clients always work in the credentials' region.
  std::shared_ptr<BaseClient> built =
      stdlib_clients(credentials_, service == "service-quotas" ? advisory(options_.transport) : options_.transport)
          .at(service);
  // emplace leaves an existing entry alone, so a thread that lost the race drops its own client
  // and returns the cached one.
  MutexLock lock(clients_mutex_);
  return clients_.emplace(key, std::move(built)).first->second;
}

// The casts are unchecked: each service name must match the class that stdlib_clients builds for
// it.
std::shared_ptr<StdSTS> RealAWS::sts() { return std::static_pointer_cast<StdSTS>(client("sts")); }
std::shared_ptr<StdEC2> RealAWS::ec2() { return std::static_pointer_cast<StdEC2>(client("ec2")); }
std::shared_ptr<StdMGN> RealAWS::mgn() { return std::static_pointer_cast<StdMGN>(client("mgn")); }
std::shared_ptr<StdS3> RealAWS::s3() { return std::static_pointer_cast<StdS3>(client("s3")); }

std::string RealAWS::err_code(const std::exception& failure) {
  if (const auto* aws = dynamic_cast<const AWSError*>(&failure); aws != nullptr && !aws->code().empty()) {
    return aws->code();
  }
  return failure_kind(failure);
}

void RealAWS::check_stop() const {
  if (stop_.is_set()) throw AWSError(CANCELLED_MESSAGE, CODE_CANCELLED);
}

void RealAWS::poll(const std::function<PollState()>& fn, double timeout, const ProgressCallback& on_progress,
                   const std::string& what) {
  using Clock = std::chrono::steady_clock;
  // Bounded so the conversion to clock ticks cannot overflow; NaN counts as 0.
  const double bounded = std::isnan(timeout) ? 0.0 : std::clamp(timeout, 0.0, 1e9);
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
  while (true) {
    check_stop();
    const PollState state = fn();
    if (on_progress) on_progress(state.label.empty() ? what : state.label, state.percent);
    if (state.done) return;
    const auto now = Clock::now();
    if (now >= deadline) {  // so a time-out of 0 polls exactly once
      throw AWSError("timed out after " + whole_seconds(timeout) + "s waiting for " + (what.empty() ? "operation" : what),
                     "Timeout");
    }
    const double left = std::chrono::duration<double>(deadline - now).count();
    // Sleeps no longer than the time left, but at least 0.5 s, so a last poll falls at or just
    // after the deadline. With an interval of 5 and a time-out of 12, instant polls run at about
    // 0, 5, 10 and 12 s. A stop request is noticed only after the sleep.
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(poll_interval_, std::max(0.5, left))));
  }
}

}  // namespace varnmoor
