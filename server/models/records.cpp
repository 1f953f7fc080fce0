/*
 * Converts the small records to and from JSON maps. For disks and the target, a key table built
 * from a default record's to_dict tells known keys from unknown ones; the unknown are stored in
 * the record and appended again on writing. The from_dict overloads with `replaced` run the plain
 * reading first, then compare the source map with the result to name what was lost. Credentials
 * and image uploads keep no unknown keys.
 */
#include "models/records.h"

#include "models/json_read.h"

namespace varnmoor {

using namespace json_read;

namespace {

// Built once, on first use, from what to_dict writes, so a field added to to_dict becomes known
// here by itself. A field that to_dict leaves out when empty must be added by hand, as target_keys
// does.
const RecordKeys& disk_keys() {
  static const RecordKeys keys(DiskSpec{}.to_dict());
  return keys;
}

const RecordKeys& target_keys() {
  static const RecordKeys keys = [] {
    Json defaults = TargetConfig{}.to_dict();
    // Without this entry the key would count as unknown: it would be kept in unknown_keys as well,
    // and written back from there even after the cap was cleared.
    defaults["upload_max_bandwidth"] = "";  // written only when a cap is set
    return RecordKeys(defaults);
  }();
  return keys;
}

}  // namespace

Json DiskSpec::to_dict() const {
  Json map{{"name", name}, {"size_gb", size_gb}, {"boot", boot},       {"device", device},
           {"mount", mount}, {"fs", fs},           {"used_gb", used_gb}};
  // Must come last: it puts the kept keys behind the known ones and would overwrite a known key of
  // the same name.
  append_unknown_keys(map, unknown_keys);
  return map;
}

DiskSpec DiskSpec::from_dict(const Json& map) {
  DiskSpec disk;
  if (!map.is_object()) return disk;
  disk.name = text(map, "name", disk.name);
  disk.size_gb = real(map, "size_gb", disk.size_gb);
  disk.boot = flag(map, "boot", disk.boot);
  disk.device = text(map, "device");
  disk.mount = text(map, "mount");
  disk.fs = text(map, "fs");
  disk.used_gb = real(map, "used_gb", disk.used_gb);
  disk.unknown_keys = disk_keys().unknown_keys(map);
  return disk;
}

// An entry that is no map is reported with an empty field name, meaning the entry as a whole;
// SourceServer::from_dict then names it by its index alone.
DiskSpec DiskSpec::from_dict(const Json& map, std::vector<ReplacedValue>& replaced) {
  DiskSpec disk = from_dict(map);
  if (!map.is_object()) {
    replaced.push_back({"", map, disk.to_dict()});  // a disk entry that is no map
    return disk;
  }
  for (auto& value : disk_keys().replaced(map, disk.to_dict())) replaced.push_back(std::move(value));
  return disk;
}

Json ImageUpload::to_dict() const {
  return Json{{"upload_id", upload_id}, {"bucket", bucket}, {"key", key}, {"part_size", part_size}, {"completed", completed}};
}

std::optional<ImageUpload> ImageUpload::from_dict(const Json& map) {
  if (!map.is_object()) return std::nullopt;
  ImageUpload upload;
  upload.upload_id = text(map, "upload_id");
  // Tested after the coercion to text, so a missing, null or structured id counts as none, while a
  // number is kept as its digits.
  if (upload.upload_id.empty()) return std::nullopt;
  upload.bucket = text(map, "bucket");
  upload.key = text(map, "key");
  // Any other value (negative, fractional, text) leaves the part size to the settings.
  if (const auto size = map.find("part_size"); size != map.end() && size->is_number_integer()) {
    // Unsigned is tested first, because a value beyond the signed range could turn negative in the
    // signed comparison and be dropped. With -5 the part size stays 0.
    if (size->is_number_unsigned() || size->get<std::int64_t>() >= 0) upload.part_size = size->get<std::uint64_t>();
  }
  upload.completed = flag(map, "completed", false);
  return upload;
}

std::string mask_secret(const std::string& value) {
  if (value.empty()) return {};
  if (value.size() <= 8) return "****";
  // Keeps the length: the nine characters "ABCDEFGHI" become "ABCD*FGHI". The shorter cases must
  // return earlier, since below eight the subtraction would wrap around to a huge count.
  return value.substr(0, 4) + std::string(value.size() - 8, '*') + value.substr(value.size() - 4);
}

// The key names differ from those of to_dict, so from_dict cannot read this map back as
// credentials. The profile is left out.
Json Credentials::masked() const {
  return Json{{"aws_access_key_id", mask_secret(access_key_id)},
              {"aws_secret_access_key", mask_secret(secret_access_key)},
              {"aws_session_token", mask_secret(session_token)},
              {"region", region}};
}

// Holds the secrets in clear, for from_dict to read back; anything shown or logged takes masked()
// instead.
Json Credentials::to_dict() const {
  return Json{{"access_key_id", access_key_id},
              {"secret_access_key", secret_access_key},
              {"session_token", session_token},
              {"region", region},
              {"profile", profile}};
}

Credentials Credentials::from_dict(const Json& map) {
  Credentials credentials;
  if (!map.is_object()) return credentials;
  credentials.access_key_id = text(map, "access_key_id");
  credentials.secret_access_key = text(map, "secret_access_key");
  credentials.session_token = text(map, "session_token");
  credentials.region = text(map, "region", credentials.region);
  credentials.profile = text(map, "profile");
  return credentials;
}

std::vector<std::string> TargetConfig::missing() const {
  std::vector<std::string> names;
  if (vpc_id.empty()) names.emplace_back("vpc_id");
  if (subnet_id.empty()) names.emplace_back("subnet_id");
  if (security_group_id.empty()) names.emplace_back("security_group_id");
  return names;
}

Json TargetConfig::to_dict() const {
  Json map{{"region", region},
              {"vpc_id", vpc_id},
              {"subnet_id", subnet_id},
              {"security_group_id", security_group_id},
              {"key_pair_name", key_pair_name},
              {"replication_server_instance_type", replication_server_instance_type},
              {"staging_disk_type", staging_disk_type},
              {"bandwidth_throttling_mbps", bandwidth_throttling_mbps},
              {"data_plane_routing", data_plane_routing},
              {"create_public_ip", create_public_ip},
              {"ebs_encryption", ebs_encryption},
              {"associate_public_ip", associate_public_ip},
              {"copy_private_ip", copy_private_ip},
              {"launch_disposition", launch_disposition},
              {"target_right_sizing", target_right_sizing},
              {"import_bucket", import_bucket},
              {"s3_log_bucket", s3_log_bucket},
              {"subnet_name", subnet_name},
              {"vpc_name", vpc_name},
              {"instance_profile_name", instance_profile_name}};
  if (!upload_max_bandwidth.empty()) map["upload_max_bandwidth"] = upload_max_bandwidth;  // only when a cap is set
  append_unknown_keys(map, unknown_keys);
  return map;
}

// Where a field has a non-empty default, the reader gets the default record's own value as
// fallback, so the defaults stand only in the struct. A false-like or unreadable number still
// gives 0, not the default.
TargetConfig TargetConfig::from_dict(const Json& map) {
  TargetConfig t;
  if (!map.is_object()) return t;
  t.region = text(map, "region", t.region);
  t.vpc_id = text(map, "vpc_id");
  t.subnet_id = text(map, "subnet_id");
  t.security_group_id = text(map, "security_group_id");
  t.key_pair_name = text(map, "key_pair_name");
  t.replication_server_instance_type = text(map, "replication_server_instance_type", t.replication_server_instance_type);
  t.staging_disk_type = text(map, "staging_disk_type", t.staging_disk_type);
  t.bandwidth_throttling_mbps = whole(map, "bandwidth_throttling_mbps", t.bandwidth_throttling_mbps);
  t.data_plane_routing = text(map, "data_plane_routing", t.data_plane_routing);
  t.create_public_ip = flag(map, "create_public_ip", t.create_public_ip);
  t.ebs_encryption = text(map, "ebs_encryption", t.ebs_encryption);
  t.associate_public_ip = flag(map, "associate_public_ip", t.associate_public_ip);
  t.copy_private_ip = flag(map, "copy_private_ip", t.copy_private_ip);
  t.launch_disposition = text(map, "launch_disposition", t.launch_disposition);
  t.target_right_sizing = text(map, "target_right_sizing", t.target_right_sizing);
  t.import_bucket = text(map, "import_bucket");
  t.upload_max_bandwidth = text(map, "upload_max_bandwidth");
  t.s3_log_bucket = text(map, "s3_log_bucket");
  t.subnet_name = text(map, "subnet_name");
  t.vpc_name = text(map, "vpc_name");
  t.instance_profile_name = text(map, "instance_profile_name");
  t.unknown_keys = target_keys().unknown_keys(map);
  return t;
}

// A bandwidth of "fast" reads as 0 and is reported as "fast" before and 0 now. A target that is no
// map adds nothing here; MigrationProject::from_dict does not call this for one and names it in
// its own check.
TargetConfig TargetConfig::from_dict(const Json& map, std::vector<ReplacedValue>& replaced) {
  TargetConfig target = from_dict(map);
  if (map.is_object()) {
    for (auto& value : target_keys().replaced(map, target.to_dict())) replaced.push_back(std::move(value));
  }
  return target;
}

}  // namespace varnmoor
