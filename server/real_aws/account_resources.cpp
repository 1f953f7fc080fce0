/*
 * Reads what a project's runs may have left in an AWS account, then ties each resource to a
 * project server in a separate step that makes no calls. Reading goes kind by kind through
 * read_kind, so one refused listing becomes an entry in `failed` while the others still fill the
 * AccountListing. Matching builds a ProjectIndex from the recorded ids, tries the strongest
 * evidence first and weaker tags or names after it, and reports recorded ids that the listing
 * lacks as gone. Import tasks have to be matched before images, because an image can be tied
 * through the task that made it. The report's resources are sorted at the end.
 */
#include "real_aws/account_resources.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <fmt/format.h>

#include "models/enums.h"
#include "models/run_attempt.h"
#include "provider/aws_error.h"
#include "real_aws/answer_fields.h"
#include "real_aws/real_aws.h"
#include "real_aws/resource_naming.h"
#include "stdlib_aws/std_ec2.h"
#include "stdlib_aws/std_s3.h"
#include "util/number_format.h"

namespace varnmoor {

namespace {

// EC2 takes at most 200 values per filter.
constexpr std::size_t FILTER_VALUES = 200;
// Pages of one EC2 listing before the answer is taken for a loop.
constexpr int MAX_PAGES = 1000;
// Every state but terminated: what still exists (and may be billed).
const Json LIVE_INSTANCE_STATES = {"pending", "running", "shutting-down", "stopping", "stopped"};

// Gives access to methods the concrete client has beyond the general interface. The cast yields
// null for a client of another type, which becomes a logic_error; the callers here run inside
// read_kind, so it ends up as that kind's failure rather than stopping the whole read.
template <class Client>
std::shared_ptr<Client> typed_client(RealAWS& aws, const char* service) {
  auto client = std::dynamic_pointer_cast<Client>(aws.client(service));
  if (!client) throw std::logic_error(std::string("the live backend's ") + service + " client is not the built-in one");
  return client;
}

// Runs one listing; a failure is noted for its kind and the others go on.
void read_kind(AccountListing& listing, ResourceKind kind, const std::function<void()>& read) {
  // Records the callback added before it threw stay in the listing. That is harmless for the
  // report because add_gone consults `failed` first, so a partly read kind never makes a recorded
  // id look gone.
  try {
    read();
  } catch (const std::exception& failure) {
    listing.failed[kind] = describe_failure(failure);
  }
}

// The pages of a paged EC2 listing: `page(token)` answers one and the next token.
void each_page(const std::function<std::string(const std::string& token)>& page) {
  // The first call gets an empty token, which the callbacks take as "send no NextToken". An empty
  // answer ends the walk.
  std::string token;
  for (int n = 0; n < MAX_PAGES; ++n) {
    std::string next = page(token);
    if (next.empty()) return;
    // Catches a token that repeats at once; a longer cycle, such as A, B, A, B, is stopped by the
    // MAX_PAGES bound instead.
    if (next == token) throw std::runtime_error("the listing named the same next page again");
    token = std::move(next);
  }
  throw std::length_error("the listing named a next page after " + std::to_string(MAX_PAGES) + " pages");
}

// The instances matching a filter on `name` with any of `values` (in chunks EC2 takes), not terminated.
void add_instances(StdEC2& ec2, const std::string& name, const std::vector<std::string>& values,
                   std::map<std::string, Json>& found) {
  // With 450 values the requests cover 0 to 199, 200 to 399 and 400 to 449. With no values the
  // loop does not run, so a project that recorded nothing sends no request for that filter.
  for (std::size_t start = 0; start < values.size(); start += FILTER_VALUES) {
    const std::size_t end = std::min(values.size(), start + FILTER_VALUES);
    // EC2 joins separate filters with "and" and the values inside one with "or", so an instance
    // has to match one of the values and also be in one of the live states.
    const Json filters = {{{"Name", name}, {"Values", Json(std::vector<std::string>(values.begin() + start, values.begin() + end))}},
                          {{"Name", "instance-state-name"}, {"Values", LIVE_INSTANCE_STATES}}};
    each_page([&](const std::string& token) {
      Json args = {{"Filters", filters}, {"MaxResults", 1000}};
      if (!token.empty()) args["NextToken"] = token;
      const Json answer = ec2.describe_instances(args);
      for (const Json& reservation : answer::items(answer, "Reservations")) {
        for (const Json& instance : answer::items(reservation, "Instances")) {
          const std::string id = answer::text(instance, "InstanceId");
          // `found` is shared by the calls for different filters, and emplace keeps the first
          // entry, so an instance that matches by id, token and tag is still listed once.
          if (!id.empty()) found.emplace(id, instance);
        }
      }
      return answer::text(answer, "NextToken");
    });
  }
}

// The instances every attempt of every server recorded.
std::vector<std::string> recorded_instance_ids(const MigrationProject& project) {
  std::vector<std::string> ids;
  for (const SourceServer& server : project.servers) {
    for (const AttemptOutputs& attempt : all_attempts(server)) {
      for (const std::string& id : attempt.target_instance_ids) {
        if (!id.empty()) ids.push_back(id);
      }
    }
  }
  return ids;
}

// The launch token a server's record keeps: a launch whose answer was lost is found by it.
constexpr const char* LAUNCH_TOKEN = "RunInstances";

// Covers earlier attempts as well as the current one, like the instance ids, so a launch from
// before a server was started over can still be found. Attempts that never stored a launch token
// add nothing.
std::vector<std::string> recorded_launch_tokens(const MigrationProject& project) {
  std::vector<std::string> tokens;
  for (const SourceServer& server : project.servers) {
    for (const AttemptOutputs& attempt : all_attempts(server)) {
      if (const auto token = attempt.client_tokens.find(LAUNCH_TOKEN); token != attempt.client_tokens.end()) {
        tokens.push_back(token->second);
      }
    }
  }
  return tokens;
}

// Reads the current run's id, not the attempts in the history. Each server must have a run, since
// it is dereferenced here.
std::vector<std::string> recorded_source_ids(const MigrationProject& project) {
  std::vector<std::string> ids;
  for (const SourceServer& server : project.servers) {
    if (!server.run->mgn_source_server_id.empty()) ids.push_back(server.run->mgn_source_server_id);
  }
  return ids;
}

// Returns the first match. A missing tag and a tag with an empty value both read as empty, so
// callers treat empty as "not tagged".
std::string tag_value(const Json& record, const char* key) {
  for (const Json& tag : answer::items(record, "Tags")) {
    if (answer::text(tag, "Key") == key) return answer::text(tag, "Value");
  }
  return {};
}

// The value has to equal this backend's own marker; another tool's managed-by tag does not count.
bool managed_by_us(const Json& record) { return tag_value(record, MANAGED_BY_TAG) == RealAWS::MANAGED_BY; }

// MGN keeps a source server's tags as a map rather than a list of pairs.
bool managed_by_us_map(const Json& source_server) {
  return answer::text(answer::field(source_server, "tags"), MANAGED_BY_TAG) == RealAWS::MANAGED_BY;
}

// For example, 1572864 bytes divide to 1.5 and print as "1.5 MiB".
std::string mib(std::uint64_t bytes) {
  return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

// What the project says it created, for finding each resource's server.
class ProjectIndex {
 public:
  // Every map is filled with emplace, which keeps an existing entry: when two servers record the
  // same id, the one earlier in project order owns it.
  explicit ProjectIndex(const MigrationProject& project) {
    for (std::size_t n = 0; n < project.servers.size(); ++n) {
      const SourceServer& server = project.servers[n];
      const std::string& host = server.hostname;
      position_.emplace(host, n);
      if (!server.run->mgn_source_server_id.empty()) sources_.emplace(server.run->mgn_source_server_id, host);
      if (server.method == MigrationMethod::VMIE) {
        // Both the key derived from the server now and the key recorded by its run are indexed, so
        // an upload is still tied to its host when the two differ.
        if (!server.image_path.empty()) keys_.emplace(image_object_key(server), host);
        if (!server.run->image_key.empty()) keys_.emplace(server.run->image_key, host);
      }
      // The current attempt's ids and those earlier attempts left in the
      // history: a server started over may still own what they made. (A
      // rebuild's ami_id is the operator's choice of image, in none of them.)
      for (const AttemptOutputs& attempt : all_attempts(server)) {
        for (const std::string& id : attempt.target_instance_ids) instances_.emplace(id, host);
        if (!attempt.import_task_id.empty()) tasks_.emplace(attempt.import_task_id, host);
        if (!attempt.ami_id.empty()) images_.emplace(attempt.ami_id, host);
        if (const auto token = attempt.client_tokens.find(LAUNCH_TOKEN); token != attempt.client_tokens.end()) {
          launch_tokens_.emplace(token->second, host);
        }
        // An unfinished upload is indexed twice: its id gives a match by record, and its key
        // serves uploads whose id is not recorded.
        if (attempt.image_upload) {
          uploads_.emplace(attempt.image_upload->upload_id, host);
          keys_.emplace(attempt.image_upload->key, host);
        }
      }
    }
  }

  const std::map<std::string, std::string>& instances() const { return instances_; }
  const std::map<std::string, std::string>& tasks() const { return tasks_; }
  const std::map<std::string, std::string>& sources() const { return sources_; }
  const std::map<std::string, std::string>& images() const { return images_; }
  const std::map<std::string, std::string>& launch_tokens() const { return launch_tokens_; }
  const std::map<std::string, std::string>& uploads() const { return uploads_; }

  // An empty result means no owner is known. The match functions rely on this to fall through from
  // one kind of evidence to the next.
  static std::string find(const std::map<std::string, std::string>& index, const std::string& key) {
    const auto found = index.find(key);
    return found == index.end() ? std::string() : found->second;
  }
  std::string host_by_key(const std::string& key) const { return find(keys_, key); }
  // The host name when the project has such a server; empty otherwise.
  std::string known_host(const std::string& hostname) const { return position_.count(hostname) ? hostname : ""; }
  // Project order; servers the project does not name go last.
  std::size_t position(const std::string& hostname) const {
    // In a project of three servers the known positions are 0 to 2 and an unknown name gets 3,
    // which sorts after them.
    const auto found = position_.find(hostname);
    return found == position_.end() ? position_.size() : found->second;
  }

 private:
  std::map<std::string, std::size_t> position_;
  std::map<std::string, std::string> instances_, tasks_, sources_, images_, keys_, launch_tokens_, uploads_;
};

// `existing` must hold the id of every listed resource that still exists, including those the
// caller then leaves out of the report; otherwise they would be counted as gone here.
void add_gone(ResourceReport& report, const AccountListing& listing, ResourceKind kind,
              const std::map<std::string, std::string>& recorded, const std::set<std::string>& existing) {
  if (listing.failed.count(kind)) return;  // unknown, not gone
  for (const auto& [id, host] : recorded) {
    if (!existing.count(id)) report.gone.push_back({host, kind, id});
  }
}

// Tries the recorded id, then the launch token, then the MGN source server tag, then this tool's
// own tag. The order matters because found_by tells the reader how firm the tie is, and the first
// hit wins.
void match_instances(const ProjectIndex& index, const AccountListing& listing, ResourceReport& report) {
  std::set<std::string> existing;
  for (const Json& instance : listing.instances) {
    const std::string id = answer::text(instance, "InstanceId");
    const std::string state = answer::text(answer::field(instance, "State"), "Name");
    // Skipped before its id joins `existing`, so a recorded instance that has just terminated is
    // reported as gone rather than as a live resource.
    if (state == "terminated") continue;  // ended while it was being listed
    existing.insert(id);
    std::string host = ProjectIndex::find(index.instances(), id);
    FoundBy found_by = FoundBy::record;
    if (host.empty()) {
      host = ProjectIndex::find(index.launch_tokens(), answer::text(instance, "ClientToken"));
      // Set even when the lookup fails; the next step then overwrites it, so the final value
      // belongs to the lookup that decided the case.
      found_by = FoundBy::token;
    }
    if (host.empty()) {
      host = ProjectIndex::find(index.sources(), tag_value(instance, MGN_SOURCE_SERVER_TAG));
      found_by = FoundBy::mgn_tag;
    }
    if (host.empty()) {
      // With no record, token or MGN tie, the managed-by tag decides whether the instance is
      // reported at all. A tagged one whose Name is not a project host is kept with an empty host,
      // so it shows up as unowned instead of vanishing.
      if (!managed_by_us(instance)) continue;
      host = index.known_host(tag_value(instance, "Name"));
      found_by = FoundBy::tag;
    }
    std::string detail = answer::text(instance, "InstanceType");
    for (const char* address : {"PrivateIpAddress", "PublicIpAddress"}) {
      if (const std::string ip = answer::text(instance, address); !ip.empty()) detail += ", " + ip;
    }
    report.resources.push_back({host, ResourceKind::instance, id, state, found_by, detail});
  }
  add_gone(report, listing, ResourceKind::instance, index.instances(), existing);
}

// The server of each import of ours, by the AMI it made and by its task id
// (VM Import names the AMI after it): how an image no record names is tied.
struct ImportHosts {
  std::map<std::string, std::string> by_image;
  std::map<std::string, std::string> by_task;
};

// Reports the import tasks and also returns the image ties that match_images needs, which is why
// match_resources calls it first.
ImportHosts match_import_tasks(const ProjectIndex& index, const AccountListing& listing, ResourceReport& report) {
  ImportHosts imports;
  std::set<std::string> existing;
  for (const Json& task : listing.import_tasks) {
    const std::string id = answer::text(task, "ImportTaskId");
    existing.insert(id);
    const std::string described = host_of_import_description(answer::text(task, "Description"));
    std::string host = ProjectIndex::find(index.tasks(), id);
    FoundBy found_by = FoundBy::record;
    if (host.empty()) {
      // Either the tag or a host name read from the description is enough to count the task as
      // ours. A task with neither is skipped, though its id is already in `existing`.
      if (!managed_by_us(task) && described.empty()) continue;
      // The described host may have left the project; known_host then gives empty and the task is
      // listed without an owner.
      host = index.known_host(described);
      found_by = managed_by_us(task) ? FoundBy::tag : FoundBy::name;
    }
    const std::string image = answer::text(task, "ImageId");
    // Stored even when `host` is empty. The entry alone tells match_images that the AMI came from
    // one of our imports, so the image is reported as unowned rather than skipped.
    if (!image.empty()) imports.by_image[image] = host;
    imports.by_task[id] = host;
    std::string detail = answer::text(task, "StatusMessage");
    // Once the task names an AMI, that replaces the status message as the detail.
    if (!image.empty()) detail = "AMI " + image;
    report.resources.push_back({host, ResourceKind::import_task, id, answer::text(task, "Status"), found_by, detail});
  }
  add_gone(report, listing, ResourceKind::import_task, index.tasks(), existing);
  return imports;
}

// The recorded AMI id comes first, then the import that names this AMI, then an import whose task
// id equals the AMI's name, and last the tag. An image that fits none of them is left out, since
// the listing holds all of the account's own images.
void match_images(const ProjectIndex& index, const AccountListing& listing, const ImportHosts& imports,
                  ResourceReport& report) {
  std::set<std::string> existing;
  for (const Json& image : listing.images) {
    const std::string id = answer::text(image, "ImageId");
    const std::string name = answer::text(image, "Name");
    existing.insert(id);
    std::string host = ProjectIndex::find(index.images(), id);
    FoundBy found_by = FoundBy::record;
    if (host.empty()) {
      // Tests for the entry, not for a host name: an import without a known owner still settles
      // the case here, with `host` left empty.
      if (const auto by_image = imports.by_image.find(id); by_image != imports.by_image.end()) {
        host = by_image->second;
        found_by = FoundBy::name;
      } else if (const auto by_task = imports.by_task.find(name); by_task != imports.by_task.end()) {
        host = by_task->second;
        found_by = FoundBy::name;
      } else if (managed_by_us(image)) {
        // The tag shows who made the image but not for which server, so `host` stays empty and the
        // image sorts with the unowned ones.
        found_by = FoundBy::tag;
      } else {
        continue;
      }
    }
    report.resources.push_back({host, ResourceKind::image, id, answer::text(image, "State"), found_by, name});
  }
  add_gone(report, listing, ResourceKind::image, index.images(), existing);
}

// Ties by recorded id first. Without one, the managed-by tag is required, and the host name hint
// from the source properties then picks the server if the project has it.
void match_source_servers(const ProjectIndex& index, const AccountListing& listing, ResourceReport& report) {
  std::set<std::string> existing;
  for (const Json& source : listing.source_servers) {
    const std::string id = answer::text(source, "sourceServerID");
    existing.insert(id);
    std::string host = ProjectIndex::find(index.sources(), id);
    FoundBy found_by = FoundBy::record;
    if (host.empty()) {
      if (!managed_by_us_map(source)) continue;
      const Json& hints = answer::field(answer::field(source, "sourceProperties"), "identificationHints");
      host = index.known_host(answer::text(hints, "hostname"));
      found_by = FoundBy::tag;
    }
    // The detail joins up to two parts: a stalled, archived server reads "replication STALLED,
    // archived", and one with no replication state reads just "archived".
    std::string replication = answer::text(answer::field(source, "dataReplicationInfo"), "dataReplicationState");
    std::string detail = replication.empty() ? std::string() : "replication " + replication;
    if (answer::truth(source, "isArchived")) detail += detail.empty() ? "archived" : ", archived";
    report.resources.push_back({host, ResourceKind::source_server, id,
                                answer::text(answer::field(source, "lifeCycle"), "state"), found_by, detail});
  }
  add_gone(report, listing, ResourceKind::source_server, index.sources(), existing);
}

// An upload is never counted as gone: one completed or aborted leaves nothing to bill.
void match_uploads(const ProjectIndex& index, const AccountListing& listing, ResourceReport& report) {
  // No upload is filtered out: the listing was already limited to this tool's key prefix, so each
  // one is reported, if need be without a host.
  for (const Json& upload : listing.uploads) {
    const std::string key = answer::text(upload, "Key");
    const std::string id = answer::text(upload, "UploadId");
    // Bytes and Parts are not S3 fields; read_account_resources adds them to each upload. A
    // listing built without them reads as zero.
    const std::uint64_t bytes = upload.value("Bytes", std::uint64_t{0});
    std::string host = ProjectIndex::find(index.uploads(), id);
    // Decided before the key lookup fills `host`. Swapping the two steps would label uploads found
    // by key as found by record.
    const FoundBy found_by = host.empty() ? FoundBy::name : FoundBy::record;
    if (host.empty()) host = index.host_by_key(key);
    report.resources.push_back({host, ResourceKind::multipart_upload, id, "open", found_by,
                                fmt::format("{}, {} part(s), {}, started {}", key, upload.value("Parts", 0),
                                            mib(bytes), answer::text(upload, "Initiated"))});
  }
}

}  // namespace

std::string to_string(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::source_server: return "source server";
    case ResourceKind::multipart_upload: return "multipart upload";
    case ResourceKind::import_task: return "import task";
    case ResourceKind::image: return "image";
    case ResourceKind::instance: return "instance";
  }
  return "";
}

std::string to_string(FoundBy found_by) {
  switch (found_by) {
    case FoundBy::record: return "record";
    case FoundBy::token: return "token";
    case FoundBy::mgn_tag: return "MGN tag";
    case FoundBy::tag: return "tag";
    case FoundBy::name: return "name";
  }
  return "";
}

// Each kind is read in its own read_kind call and creates its client inside it, so even a missing
// client fails that kind alone.
AccountListing read_account_resources(RealAWS& aws, const MigrationProject& project) {
  AccountListing listing;
  read_kind(listing, ResourceKind::instance, [&] {
    const auto ec2 = typed_client<StdEC2>(aws, "ec2");
    // Collects the results of four filters by instance id. It is copied to the listing only after
    // all four succeed, so a failure in one leaves no instances listed and marks the kind as
    // failed.
    std::map<std::string, Json> found;
    add_instances(*ec2, "instance-id", recorded_instance_ids(project), found);
    add_instances(*ec2, "client-token", recorded_launch_tokens(project), found);
    add_instances(*ec2, std::string("tag:") + MGN_SOURCE_SERVER_TAG, recorded_source_ids(project), found);
    add_instances(*ec2, std::string("tag:") + MANAGED_BY_TAG, {RealAWS::MANAGED_BY}, found);
    for (auto& [id, instance] : found) listing.instances.push_back(std::move(instance));
  });
  read_kind(listing, ResourceKind::import_task, [&] {
    const auto ec2 = typed_client<StdEC2>(aws, "ec2");
    each_page([&](const std::string& token) {
      Json args = {{"MaxResults", 500}};
      if (!token.empty()) args["NextToken"] = token;
      const Json answer = ec2->describe_import_image_tasks(args);
      for (const Json& task : answer::items(answer, "ImportImageTasks")) {
        const std::string status = answer::text(task, "Status");
        // Dropping deleted tasks here means that a recorded task in that state is missing from the
        // listing and so is reported as gone.
        if (status != "deleted" && status != "deleting") listing.import_tasks.push_back(task);
      }
      return answer::text(answer, "NextToken");
    });
  });
  read_kind(listing, ResourceKind::image, [&] {
    // The owner filter keeps out public and shared images, which would otherwise be part of the
    // answer.
    const Json answer = typed_client<StdEC2>(aws, "ec2")->describe_images({{"Owners", {"self"}}});
    for (const Json& image : answer::items(answer, "Images")) listing.images.push_back(image);
  });
  read_kind(listing, ResourceKind::source_server, [&] {
    try {
      listing.source_servers = aws.mgn_list_source_servers();
    } catch (const AWSError& failure) {
      // Swallowing this code leaves an empty list with no failure noted, so recorded source
      // servers count as gone. Any other error is rethrown to read_kind, which marks the kind as
      // unknown.
      if (failure.code() != "UninitializedAccountException") throw;  // MGN never used here: nothing of it exists
    }
  });
  const std::string& bucket = project.target.import_bucket;
  // Without a bucket nothing is read and nothing is noted in `failed`: there is no place an upload
  // could be.
  if (!bucket.empty()) {
    read_kind(listing, ResourceKind::multipart_upload, [&] {
      const auto s3 = typed_client<StdS3>(aws, "s3");
      for (Json& upload : s3->list_multipart_uploads(bucket, IMAGE_KEY_PREFIX)) {
        std::uint64_t bytes = 0;
        // One further listing per open upload, as the upload's own entry carries no sizes. If it
        // throws, the uploads already added stay and the kind is marked as failed.
        const auto parts = s3->list_parts(bucket, answer::text(upload, "Key"), answer::text(upload, "UploadId"));
        for (const UploadedPart& part : parts) bytes += part.size;
        upload["Parts"] = parts.size();
        upload["Bytes"] = bytes;
        listing.uploads.push_back(std::move(upload));
      }
    });
  }
  return listing;
}

// `gone` is not sorted: it follows the order of the calls below (instances, import tasks, images,
// source servers), and by id within each, as the index maps are ordered.
ResourceReport match_resources(const MigrationProject& project, const AccountListing& listing) {
  const ProjectIndex index(project);
  ResourceReport report;
  report.failed = listing.failed;
  match_instances(index, listing, report);
  const ImportHosts imports = match_import_tasks(index, listing, report);
  match_images(index, listing, imports, report);
  match_source_servers(index, listing, report);
  match_uploads(index, listing, report);

  auto rank = [&](const AccountResource& resource) {
    // Tuples compare from left to right and false sorts before true, so owned resources come
    // first. An image of the second server, (false, 1, image, id), precedes a source server of the
    // third, (false, 2, source_server, id), because the position decides before the kind.
    return std::make_tuple(resource.server.empty(), index.position(resource.server), resource.kind, resource.id);
  };
  std::stable_sort(report.resources.begin(), report.resources.end(),
                   [&](const AccountResource& a, const AccountResource& b) { return rank(a) < rank(b); });
  return report;
}

}  // namespace varnmoor
