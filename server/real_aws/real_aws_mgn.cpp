// The MGN life cycle on a live account: service initialisation and templates,
// source-server look-up, replication, launch jobs, finalisation and clean-up.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "real_aws/answer_fields.h"
#include "real_aws/real_aws.h"
#include "provider/source_match.h"
#include "util/clock.h"
#include "util/text.h"

namespace varnmoor {

using answer::field;
using answer::items;
using answer::text;

namespace {

// Initialisation answers that mean the service is already usable.
constexpr std::initializer_list<const char*> ALREADY_INITIALISED = {"ConflictException",
                                                                   "AlreadyInitializedException",
                                                                   "ValidationException"};
constexpr int SOURCE_SERVER_PAGE_SIZE = 200;
// A service that keeps naming a next page would otherwise list forever:
// 1,000 pages are 200,000 source servers, far beyond any account's quota.
constexpr int MAX_SOURCE_SERVER_PAGES = 1000;

// Compares contents, since `value` is a std::string, and is case-sensitive: "gp2" does not match
// "GP2".
bool is_one_of(const std::string& value, std::initializer_list<const char*> choices) {
  return std::any_of(choices.begin(), choices.end(), [&](const char* choice) { return value == choice; });
}

// A byte count of an answer: a finite number of at least 0, else 0.
double byte_count(const Json& record, const char* key) {
  const Json& count = field(record, key);
  if (!count.is_number()) return 0.0;
  const double value = count.get<double>();
  return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

double percent_of(double part, double total) {
  // Written as a negation so that a NaN total also gives 0, which `total <= 0.0` would let
  // through. A part of 50 in a total of 200 gives 25.
  if (!(total > 0.0)) return 0.0;
  const double percent = part / total * 100.0;
  return std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
}

// ['LAUNCHED', 'FAILED']: the texts as a sequence literal.
std::string sequence_literal(const std::vector<std::string>& parts) {
  std::string out = "[";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "'" : ", '") + answer::quoted(parts[i]) + "'";
  return out + "]";
}

// Keeps one entry per participating server, in the order of the answer. The texts feed the failure
// test, the progress line and JobInfo::message.
std::vector<std::string> launch_statuses(const Json& job) {
  std::vector<std::string> statuses;
  for (const Json& participant : items(job, "participatingServers")) {
    statuses.push_back(text(participant, "launchStatus"));
  }
  return statuses;
}

// The id of the first template listed; empty when none is listed or the
// look-up fails, which is not an error: a missing template is created instead.
template <class List>
std::string first_template_id(List&& list, const char* id_field) {
  try {
    const Json answer = list();
    const Json& listed = items(answer, "items");
    return listed.empty() ? std::string() : text(listed.front(), id_field);
  } catch (const std::exception&) {
    // The caller's cached id stays empty after a failure, so a later mgn_ensure_ready asks again
    // unless a template has been created meanwhile.
    return {};
  }
}

// DescribeJobs of one job, and the job its answer lists first (null for none).
constexpr const char* DESCRIBE_JOBS_FAILED = "DescribeJobs failed: ";

// Filters by this one id and asks for a single result, so first_job can take the front of the list
// without comparing ids.
Json one_job_filter(const std::string& job_id) {
  return {{"filters", {{"jobIDs", Json::array({job_id})}}}, {"maxResults", 1}};
}

// Returns a copy, because callers pass a temporary answer that is gone after the call. They tell
// "no such job" by is_null().
Json first_job(const Json& answer) {
  const Json& listed = items(answer, "items");
  return listed.empty() ? Json() : listed.front();
}

// What DescribeJobs told of one job; `progress` stays 0 and `instances` empty.
JobInfo job_info_of(const Json& job) {
  JobInfo info;
  info.job_id = answer::required_text(job, "jobID", "DescribeJobs");
  info.kind = text(job, "type");
  info.status = text(job, "status");
  for (const Json& participant : items(job, "participatingServers")) {
    info.servers.push_back(text(participant, "sourceServerID"));
  }
  info.created = text(job, "creationDateTime");
  // The message is the participants' launch statuses joined by commas, for example
  // "LAUNCHED,PENDING", and not a text from the service.
  info.message = fmt::format("{}", fmt::join(launch_statuses(job), ","));
  return info;
}

// Rough marks for the progress bar. Whether the wait is over is decided by agent_registered, not
// by this number.
double agent_percent(const std::string& state) {
  if (state == "PENDING_INSTALLATION") return 5;
  if (state == "DISCOVERED") return 45;
  if (state == "NOT_READY") return 70;
  return 90;
}

// Also for display only: a status not listed here shows 10, and mgn_wait_for_job tests the status
// itself to see the end.
double job_percent(const std::string& status) {
  if (status == "PENDING") return 5;
  if (status == "STARTED") return 50;
  if (status == "COMPLETED") return 100;
  return 10;
}

// One poll of the initial sync from a source server's replication info.
PollState replication_progress(const Json& item) {
  // Sums bytes over the disks before dividing, so large disks weigh more. With 100 of 100 GB and
  // 50 of 300 GB copied the result is 150 of 400, or 37.5 percent, not the average of the two
  // disks.
  const Json& info = field(item, "dataReplicationInfo");
  std::string state = text(info, "dataReplicationState");
  if (state.empty()) state = "UNKNOWN";

  double total = 0.0;
  double replicated = 0.0;
  for (const Json& disk : items(info, "replicatedDisks")) {
    total += byte_count(disk, "totalStorageBytes");
    replicated += byte_count(disk, "replicatedStorageBytes");
  }
  std::string step;
  for (const Json& candidate : items(field(info, "dataReplicationInitiation"), "steps")) {
    const std::string status = text(candidate, "status");
    // Takes the first step that is under way or still to come, in the order of the answer. The
    // loop must stop there, or a later step would overwrite the name.
    if (status == "IN_PROGRESS" || status == "NOT_STARTED") {
      step = text(candidate, "name");
      break;
    }
  }

  if (state == "CONTINUOUS") return {true, 100.0, "replication in continuous sync"};
  if (state == "STALLED" || state == "DISCONNECTED") {
    const std::string error = text(field(info, "dataReplicationError"), "error");
    // Throws out of the poll, so a stalled or disconnected replication ends the wait at once. The
    // state stands in for the error text when the service gives none.
    throw AWSError("Replication " + answer::quoted(state) + ": " + answer::quoted(error.empty() ? state : error),
                   "DataReplicationError");
  }
  // Capped at 99 because copied bytes alone do not finish the sync: with 400 of 400 GB copied and
  // the state not yet CONTINUOUS, the progress shows 99 and the polling goes on.
  return {false, std::min(percent_of(replicated, total), 99.0), step.empty() ? state : state + " / " + step};
}

}  // namespace

// --- service and templates

void RealAWS::mgn_initialize_service() {
  // Once per backend: the service stays initialised, and a fleet's workers
  // entering together wait for the first one's answer instead of each asking.
  MutexLock lock(initialise_mutex_);
  // The lock is held during the request, so workers that waited for it find the flag set here and
  // return.
  if (mgn_initialised_) return;
  try {
    mgn()->initialize_service();
  } catch (const std::exception& failure) {
    const std::string code = err_code(failure);
    if (!is_one_of(code, ALREADY_INITIALISED)) {
      throw AWSError("MGN InitializeService failed (" + code +
                         "). The IAM principal needs mgn:InitializeService plus the "
                         "AWSServiceRoleForApplicationMigration service-linked role: " +
                         failure.what(),
                     code);
    }
  }
  // Reached after a success or an accepted refusal. Any other failure throws above and leaves the
  // flag false, so the next call asks the service again.
  mgn_initialised_ = true;
}

// Initialisation comes first: MGN refuses template requests for an account that is not
// initialised, and first_template_id would turn that refusal into "no template". Without a target
// this only looks for templates; creating a missing one needs the target's settings.
void RealAWS::mgn_ensure_ready(const std::optional<TargetConfig>& target) {
  mgn_initialize_service();
  // Look-up and creation under one lock: workers entering together create one
  // template of each kind, and those after the first adopt it without a request.
  MutexLock lock(templates_mutex_);
  if (replication_template_id_.empty()) {
    replication_template_id_ = first_template_id(
        [&] { return mgn()->describe_replication_configuration_templates({{"maxResults", 1}}); },
        "replicationConfigurationTemplateID");
  }
  if (launch_template_id_.empty()) {
    launch_template_id_ = first_template_id(
        [&] { return mgn()->describe_launch_configuration_templates({{"maxResults", 1}}); },
        "launchConfigurationTemplateID");
  }
  // Runs with templates_mutex_ still held, as create_missing_templates needs.
  if (target && (replication_template_id_.empty() || launch_template_id_.empty())) create_missing_templates(*target);
}

// Does not look for templates on the account. It reuses those whose ids this backend already
// holds, so mgn_ensure_ready has to run before it if existing templates are to be adopted.
Json RealAWS::ensure_templates(const TargetConfig& target) {
  MutexLock lock(templates_mutex_);
  return create_missing_templates(target);
}

// Takes no lock itself: the caller must hold templates_mutex_, which guards both ids from the test
// to the assignment.
Json RealAWS::create_missing_templates(const TargetConfig& target) {
  if (replication_template_id_.empty()) {
    // Stored before the second template is tried. If that one fails, a repeated call keeps this id
    // and creates only what is still missing.
    replication_template_id_ = wrapped("CreateReplicationConfigurationTemplate failed: ", [&] {
      return answer::required_id(
          mgn()->create_replication_configuration_template(replication_template_kwargs(target)),
          "replicationConfigurationTemplateID", "MGN");
    });
  }
  if (launch_template_id_.empty()) {
    launch_template_id_ = wrapped("CreateLaunchConfigurationTemplate failed: ", [&] {
      return answer::required_id(mgn()->create_launch_configuration_template(launch_template_kwargs(target)),
                                 "launchConfigurationTemplateID", "MGN");
    });
  }
  return {{"replicationConfigurationTemplateID", replication_template_id_},
          {"launchConfigurationTemplateID", launch_template_id_}};
}

Json RealAWS::replication_template_kwargs(const TargetConfig& target) {
  // The staging subnet has no fallback, so it is checked here, before anything is sent.
  if (target.subnet_id.empty()) throw AWSError("Missing target configuration: subnet_id", "InvalidConfiguration");
  const bool has_group = !target.security_group_id.empty();
  const std::string& disk = target.staging_disk_type;
  const std::string& encryption = target.ebs_encryption;
  // The one encryption setting carries either a mode or a key: a text that starts with "arn:" is
  // taken as the key's ARN, selects CUSTOM and is sent along as the key.
  const bool key_arn = encryption.rfind("arn:", 0) == 0;
  const std::string& routing = target.data_plane_routing;

  Json fields = Json::object();
  fields["stagingAreaSubnetId"] = target.subnet_id;
  fields["associateDefaultSecurityGroup"] = has_group;
  fields["replicationServersSecurityGroupsIDs"] = has_group ? Json::array({target.security_group_id}) : Json::array();
  fields["replicationServerInstanceType"] =
      target.replication_server_instance_type.empty() ? "m5.large" : target.replication_server_instance_type;
  fields["useDedicatedReplicationServer"] = false;
  // A disk type outside the list, or written in lower case, becomes GP3 instead of being sent and
  // refused. The routing below falls back to PUBLIC_IP in the same way.
  fields["defaultLargeStagingDiskType"] = is_one_of(disk, {"GP2", "ST1", "GP3"}) ? disk : "GP3";
  fields["ebsEncryption"] = (encryption == "CUSTOM" || key_arn) ? "CUSTOM" : "DEFAULT";
  if (key_arn) fields["ebsEncryptionKeyArn"] = encryption;
  fields["bandwidthThrottling"] = target.bandwidth_throttling_mbps;
  fields["dataPlaneRouting"] = is_one_of(routing, {"PRIVATE_IP", "PUBLIC_IP"}) ? routing : "PUBLIC_IP";
  fields["createPublicIP"] = target.create_public_ip;
  fields["stagingAreaTags"] = {{"managed-by", MANAGED_BY}};
  return fields;
}

Json RealAWS::launch_template_kwargs(const TargetConfig& target) {
  const std::string& disposition = target.launch_disposition;
  const std::string& sizing = target.target_right_sizing;
  Json fields = Json::object();
  // An unknown or empty disposition becomes STOPPED, so a misspelt setting does not start a
  // machine by itself. Right-sizing falls back to BASIC.
  fields["launchDisposition"] = is_one_of(disposition, {"STOPPED", "STARTED"}) ? disposition : "STOPPED";
  fields["targetInstanceTypeRightSizingMethod"] = is_one_of(sizing, {"NONE", "BASIC"}) ? sizing : "BASIC";
  fields["associatePublicIpAddress"] = target.associate_public_ip;
  fields["copyPrivateIp"] = target.copy_private_ip;
  fields["copyTags"] = true;
  fields["enableParametersEncryption"] = true;
  fields["licensing"] = {{"osByol", true}};
  return fields;
}

// --- source servers

std::vector<Json> RealAWS::mgn_source_server_pages(const Json& filters) {
  return wrapped("DescribeSourceServers failed: ", [&] {
    // One client serves all the pages of this listing. The pages are gathered in order into
    // `listing`, which is returned only when the service names no further page.
    const auto client = mgn();
    std::vector<Json> listing;
    std::string next_token;
    for (int page = 0;; ++page) {
      // Reached when 1,000 pages have been read and the last still named another. It throws
      // instead of returning what it has, since a cut-off listing would make registered servers
      // look absent.
      if (page == MAX_SOURCE_SERVER_PAGES) {
        throw std::length_error("the service named a next page after " + std::to_string(page) + " pages");
      }
      Json args = {{"maxResults", SOURCE_SERVER_PAGE_SIZE}};
      // An empty filter object means "no filter" and is not sent; mgn_list_source_servers relies
      // on this.
      if (!filters.empty()) args["filters"] = filters;
      if (!next_token.empty()) args["nextToken"] = next_token;
      Json answer = client->describe_source_servers(args);
      // An answer whose "items" is missing or no array counts as an empty page. The items are
      // moved out, so `answer` must not be read for them afterwards; the token is still intact.
      if (auto page = answer.find("items"); page != answer.end() && page->is_array()) {
        for (Json& item : *page) listing.push_back(std::move(item));
      }
      const auto token = answer.find("nextToken");
      next_token = token != answer.end() && token->is_string() ? token->get<std::string>() : std::string();
      // Only the missing token ends the listing. A page without items but with a token is followed
      // like any other.
      if (next_token.empty()) return listing;
    }
  });
}

std::vector<Json> RealAWS::mgn_list_source_servers() { return mgn_source_server_pages(Json::object()); }

std::vector<Json> RealAWS::mgn_source_servers_by_id(const std::vector<std::string>& ids) {
  return mgn_source_server_pages({{"sourceServerIDs", ids}});
}

std::vector<Json> RealAWS::mgn_list_unarchived_source_servers() {
  // No life-cycle filter: it cannot name PENDING_INSTALLATION, where a new agent first shows.
  return mgn_source_server_pages({{"isArchived", false}});
}

std::optional<Json> RealAWS::find_source(const SourceServer& server, const std::vector<Json>& listing) const {
  return find_source_server(server, listing);
}

// Makes no request: it searches the last listing taken, which may be old. Nothing comes back when
// there is no listing yet or the server is not in it, so callers must not read an empty result as
// "not registered".
std::optional<Json> RealAWS::known_source(const SourceServer& server) {
  const SourceServerReads::Listing listing = reads_.last_listing();
  if (!listing.items) return std::nullopt;
  const auto found = listing.index->first_match(server.run->mgn_source_server_id, ascii_lower(server.hostname));
  // The index yields a position in `items`, so both must come from the same Listing. The hostname
  // is lower-cased for the look-up, and the record is copied out.
  return found ? std::optional<Json>((*listing.items)[*found]) : std::nullopt;
}

void RealAWS::mgn_start_replication(SourceServer& server) {
  // Only the id is needed here, and an id never changes: a listing the waits
  // took earlier serves, so starting a fleet does not list the account once
  // per server. A server known by id is asked for by id; one missing from the
  // listing may have registered since it was taken: one newer listing decides.
  std::optional<Json> item = known_source(server);
  // Each look-up below runs only if the one before found nothing: the last listing, a read by id,
  // then a newer listing.
  const std::string& known_id = server.run->mgn_source_server_id;
  if (!item && !known_id.empty()) {
    // The watch lives only for this block, so the id is registered for this one read and does not
    // stay in later ones.
    const SourceServerReads::Watch watch(reads_, known_id);
    auto seen = SourceServerReads::Clock::time_point::min();
    item = find_source(server, reads_.with_id(watch, seen)->by_id);
  }
  if (!item) {
    const SourceServerReads::Watch watch(reads_, {});
    // Starts from the time of the listing that known_source has just searched, so that the same
    // listing is not simply searched again.
    auto seen = reads_.last_listing().taken_at;
    item = find_source(server, *reads_.with_listing(seen)->listing);
  }
  if (!item) {
    throw AWSError(server.hostname +
                       " is not registered with MGN yet. Install the replication agent on the source host first "
                       "(see the Agent command on the Migration Plan tab).",
                   "ResourceNotFoundException");
  }
  // Stored before the request, so the id is kept even when StartReplication fails and the next
  // attempt can ask by id.
  server.run.edit().mgn_source_server_id = text(*item, "sourceServerID");
  try {
    wrapped("StartReplication failed: ", [&] {
      return mgn()->start_replication({{"sourceServerID", server.run->mgn_source_server_id}});
    });
  } catch (const AWSError& failure) {
    if (failure.code() != "ConflictException") throw;  // a conflict: replication already runs
  }
}

namespace {

// Tells whether the agent has got past discovery: NOT_READY already counts, while an empty state
// does not.
bool agent_registered(const std::string& state) {
  return !state.empty() && state != "PENDING_INSTALLATION" && state != "DISCOVERED";
}

}  // namespace

Json RealAWS::mgn_wait_for_agent(SourceServer& server, const ProgressCallback& on_progress, double timeout) {
  // An agent once registered stays so: a server the newest listing shows
  // registered needs no further read.
  std::optional<Json> registered = server.run->mgn_source_server_id.empty() ? known_source(server) : std::nullopt;
  // A server listed but not yet registered is dropped here, because its state may have changed
  // since the listing; the polling then reads it afresh.
  if (registered && !agent_registered(text(field(*registered, "lifeCycle"), "state"))) registered.reset();
  std::optional<SourceServerReads::Watch> watch;
  // Left empty when the server is already registered. The first round then uses that record and
  // finishes, so no round reaches the `*watch` below without a watch.
  if (!registered) watch.emplace(reads_, server.run->mgn_source_server_id);
  auto seen_by_id = SourceServerReads::Clock::time_point::min();
  auto seen_listing = SourceServerReads::Clock::time_point::min();
  Json found = Json::object();
  poll(
      [&]() -> PollState {
        // Hands over the record at most once: `registered` is empty afterwards, and later rounds
        // have to read.
        std::optional<Json> item = std::exchange(registered, std::nullopt);
        // Reads by id when one is known, which spares listing the account. The listing further
        // down serves a server without an id, or one whose id no longer finds anything.
        if (const std::string& id = server.run->mgn_source_server_id; !item && !id.empty()) {
          item = find_source(server, reads_.with_id(*watch, seen_by_id)->by_id);
          if (!item) watch->resolve({});  // gone by its id: look for it by name again
        }
        if (!item) {
          item = find_source(server, *reads_.with_listing(seen_listing)->listing);
          if (!item) return {false, 5.0, "waiting for agent to register"};
        }
        found = std::move(*item);
        // From here on the next round asks by id. The assignment also replaces an old id when the
        // server was found again under a new one, and it must precede resolve(), which passes the
        // stored id to the watch.
        server.run.edit().mgn_source_server_id = text(found, "sourceServerID");
        if (watch) watch->resolve(server.run->mgn_source_server_id);
        const std::string state = text(field(found, "lifeCycle"), "state");
        return {agent_registered(state), agent_percent(state),
                "agent lifecycle=" + (state.empty() ? "unregistered" : state)};
      },
      timeout, on_progress, "MGN agent registration");
  return found;
}

void RealAWS::mgn_wait_for_replication(SourceServer& server, const ProgressCallback& on_progress, double timeout) {
  // Starts replication only for a server without an id, since that call also finds and stores the
  // id. For a server with an id the caller must have started it already.
  if (server.run->mgn_source_server_id.empty()) mgn_start_replication(server);
  // A copy, so the watch and the rounds keep to the same id even if the run record is edited
  // meanwhile.
  const std::string id = server.run->mgn_source_server_id;
  const SourceServerReads::Watch watch(reads_, id);
  auto seen = SourceServerReads::Clock::time_point::min();
  poll(
      [&]() -> PollState {
        // `read` has to stay in scope while `item` is used, because find() returns a pointer into
        // it.
        const auto read = reads_.with_id(watch, seen);
        if (const Json* item = read->find(id)) return replication_progress(*item);
        // A server absent from a read is not an error here: the wait goes on until it shows up or
        // the timeout ends it.
        return {false, 0.0, "source server not found"};
      },
      timeout, on_progress, "MGN initial sync");
}

// --- launch jobs

std::string RealAWS::start_launch_job(SourceServer& server, bool cutover) {
  // MGN launches by source server id, so this fails before any request when the agent has not been
  // found yet.
  if (server.run->mgn_source_server_id.empty()) {
    throw AWSError("Source server id unknown - agent not registered yet", "InvalidState");
  }
  const Json args = {{"sourceServerIDs", Json::array({server.run->mgn_source_server_id})}};
  // Only the chosen call is made. Test and cutover take the same arguments and differ in the
  // operation and the error prefix.
  const Json answer = cutover ? wrapped("StartCutover failed: ", [&] { return mgn()->start_cutover(args); })
                              : wrapped("StartTest failed: ", [&] { return mgn()->start_test(args); });
  std::string job_id = text(field(answer, "job"), "jobID");
  // Appended, so the ids of earlier launches stay in the run. An answer without a job id adds
  // nothing, and the caller gets an empty string.
  if (!job_id.empty()) server.run.edit().mgn_job_ids.push_back(job_id);
  return job_id;
}

std::string RealAWS::mgn_start_test(SourceServer& server) { return start_launch_job(server, false); }

// Reads the job id and call time under lifeCycle, lastTest or lastCutover, initiated. Nothing is
// returned when the server is not found or no such launch is recorded, so the two cases look the
// same to the caller.
std::optional<LaunchStarted> RealAWS::mgn_last_launch(const SourceServer& server, bool cutover) {
  // A fresh answer: the shared read may predate the launch asked about.
  const std::string& id = server.run->mgn_source_server_id;
  const std::optional<Json> item =
      find_source(server, id.empty() ? mgn_list_unarchived_source_servers() : mgn_source_servers_by_id({id}));
  if (!item) return std::nullopt;
  const Json& initiated = field(field(field(*item, "lifeCycle"), cutover ? "lastCutover" : "lastTest"), "initiated");
  const std::string job_id = text(initiated, "jobID");
  if (job_id.empty()) return std::nullopt;
  return LaunchStarted{job_id, parse_utc_iso8601(text(initiated, "apiCallDateTime"))};
}

std::string RealAWS::mgn_start_cutover(SourceServer& server) { return start_launch_job(server, true); }

JobInfo RealAWS::mgn_describe_job(const std::string& job_id) {
  const Json job =
      first_job(wrapped(DESCRIBE_JOBS_FAILED, [&] { return mgn()->describe_jobs(one_job_filter(job_id)); }));
  // One look at the job, so a missing one is an error. mgn_wait_for_job instead takes it as not
  // visible yet and asks again.
  if (job.is_null()) throw AWSError("Job " + job_id + " not found", "ResourceNotFoundException");
  return job_info_of(job);
}

JobInfo RealAWS::mgn_wait_for_job(const std::string& job_id, const ProgressCallback& on_progress, double timeout) {
  // Gathered over all rounds and not only from the last answer, so an instance id seen once is
  // kept even if a later answer omits it.
  std::vector<std::string> instances;
  Json finished;  // the answer that showed the job COMPLETED: nothing is left to ask about it
  poll(
      [&]() -> PollState {
        Json job =
            first_job(wrapped(DESCRIBE_JOBS_FAILED, [&] { return mgn()->describe_jobs(one_job_filter(job_id)); }));
        if (job.is_null()) return {false, 0.0, "job not visible yet"};
        std::string status = text(job, "status");
        if (status.empty()) status = "PENDING";
        const std::vector<std::string> statuses = launch_statuses(job);
        for (const Json& participant : items(job, "participatingServers")) {
          const std::string instance = text(participant, "launchedEc2InstanceID");
          // Each round names the same instances again, hence the search before adding. A vector
          // keeps them in the order they first appeared.
          if (!instance.empty() && std::find(instances.begin(), instances.end(), instance) == instances.end()) {
            instances.push_back(instance);
          }
        }
        // Must come before the COMPLETED test, since a job can complete although a launch in it
        // failed. With status COMPLETED and launches LAUNCHED and FAILED this throws LaunchFailed
        // with ['LAUNCHED', 'FAILED'] in its text.
        if (std::find(statuses.begin(), statuses.end(), "FAILED") != statuses.end()) {
          throw AWSError("Launch failed for job " + job_id + ": " + sequence_literal(statuses), "LaunchFailed");
        }
        if (status == "COMPLETED") {
          // The job may be moved away here because `status` and `statuses` are copies taken
          // earlier.
          finished = std::move(job);
          return {true, 100.0, fmt::format("job completed ({})", fmt::join(statuses, ","))};
        }
        const std::string launches = statuses.empty() ? "pending" : fmt::format("{}", fmt::join(statuses, ","));
        return {false, job_percent(status), "job " + status + " / " + launches};
      },
      timeout, on_progress, "MGN job " + job_id);
  JobInfo info = job_info_of(finished);
  // job_info_of does not fill in the instances, so the ids gathered while polling are added here.
  info.instances = std::move(instances);
  return info;
}

// --- after the launch

void RealAWS::mgn_finalize_cutover(SourceServer& server) {
  if (server.run->mgn_source_server_id.empty()) throw AWSError("Source server id unknown", "InvalidState");
  wrapped("FinalizeCutover failed: ", [&] {
    return mgn()->finalize_cutover({{"sourceServerID", server.run->mgn_source_server_id}});
  });
}

void RealAWS::mgn_terminate_targets(SourceServer& server) {
  if (server.run->mgn_source_server_id.empty()) return;  // nothing was launched for a server MGN never knew
  // Sends the request and drops the answer: it neither waits for the instances to end nor adds a
  // job id to the run.
  wrapped("TerminateTargetInstances failed: ", [&] {
    return mgn()->terminate_target_instances({{"sourceServerIDs", Json::array({server.run->mgn_source_server_id})}});
  });
}

}  // namespace varnmoor
