// What a project's runs left in the AWS account: the resources that still
// exist, each with the project server it belongs to, and how it was found (the
// project's record of its id, or only this tool's tags and names).
//
// Reading is separate from matching: read_account_resources asks the account
// with Describe and List calls only (it changes nothing), match_resources is a
// pure function of the project and what was read.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "models/project.h"
#include "util/json.h"

namespace varnmoor {

class RealAWS;

// The kinds of resource, in the order a migration makes them, which is the
// order a server's resources are listed in.
enum class ResourceKind { source_server, multipart_upload, import_task, image, instance };
// "source server", "multipart upload", "import task", "image", "instance".
std::string to_string(ResourceKind kind);

// What the account holds that this tool may have made, as the services answer.
struct AccountListing {
  std::vector<Json> instances;       // EC2 instances not terminated: InstanceId, State, Tags, ClientToken ...
  std::vector<Json> import_tasks;    // ImportImage tasks not deleted: ImportTaskId, Status, Description, ImageId, Tags
  std::vector<Json> images;          // the account's own AMIs: ImageId, Name, State, Tags
  std::vector<Json> source_servers;  // MGN source servers, as DescribeSourceServers answers
  std::vector<Json> uploads;         // open uploads under IMAGE_KEY_PREFIX: Key, UploadId, Initiated, Parts, Bytes
  // Per kind whose listing failed: why. What a failed listing would have shown
  // is neither listed nor counted as gone.
  std::map<ResourceKind, std::string> failed;
};

// How a resource was tied to the project.
enum class FoundBy {
  record,    // its id is in a server's record, or in an earlier attempt's kept in its history
  token,     // launched with the client token a server's record keeps, its id not recorded
  mgn_tag,   // launched by MGN for a source server the project records
  tag,       // carries this tool's managed-by tag
  name,      // carries this tool's naming: an import's description, an image's key, an AMI of such an import
};
std::string to_string(FoundBy found_by);

struct AccountResource {
  std::string server;  // host name of the project server it belongs to; empty when none is known
  ResourceKind kind = ResourceKind::instance;
  std::string id;
  std::string state;
  FoundBy found_by = FoundBy::record;
  std::string detail;
  bool operator==(const AccountResource&) const = default;
};

// A recorded id that the account no longer holds (or holds only as terminated
// or deleted).
struct GoneResource {
  std::string server;
  ResourceKind kind = ResourceKind::instance;
  std::string id;
  bool operator==(const GoneResource&) const = default;
};

struct ResourceReport {
  std::vector<AccountResource> resources;  // by server in project order, then kind, then id; unowned last
  std::vector<GoneResource> gone;
  std::map<ResourceKind, std::string> failed;  // the listing's failures, as read
};

// Lists the account through `aws`'s clients. The instances read are those the
// project records (by id or by the client token of their launch), those
// launched by MGN for its source servers and those carrying the managed-by tag; every import task, own image and source server;
// the open uploads under IMAGE_KEY_PREFIX in the target's import bucket (none
// when it has no bucket), with their parts. A listing the account refuses is
// noted in `failed` and the others go on; an account where MGN was never
// initialised has no source servers.
AccountListing read_account_resources(RealAWS& aws, const MigrationProject& project);

ResourceReport match_resources(const MigrationProject& project, const AccountListing& listing);

}  // namespace varnmoor
