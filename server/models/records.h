// Small shared records: a disk, AWS credentials and the target environment.
//
// Plain values, copied freely. to_dict gives every field under its own name in
// field order, then any keys kept from the map read; from_dict reads the known
// keys, defaults the missing and keeps the others for writing back. The
// from_dict taking `replaced` also names the fields whose values it could not
// read (see record_keys.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/record_keys.h"
#include "util/json.h"

namespace varnmoor {

struct DiskSpec {
  std::string name = "disk-0";
  double size_gb = 0.0;
  bool boot = false;
  std::string device;
  std::string mount;
  std::string fs;
  double used_gb = 0.0;
  Json unknown_keys;  // keys of the map read that this version does not know; null when none

  Json to_dict() const;
  static DiskSpec from_dict(const Json& map);
  static DiskSpec from_dict(const Json& map, std::vector<ReplacedValue>& replaced);
  bool operator==(const DiskSpec&) const = default;
};

// A multipart upload of a server's disk image that a run began, kept in the
// server's record so that a run resumed after a crash finishes it instead of
// sending the image again.
struct ImageUpload {
  std::string upload_id;
  std::string bucket;
  std::string key;
  std::uint64_t part_size = 0;  // what every part but the last holds
  bool completed = false;       // CompleteMultipartUpload answered: the object exists

  Json to_dict() const;
  // Absent when the map names no upload id (nothing to resume).
  static std::optional<ImageUpload> from_dict(const Json& map);
  bool operator==(const ImageUpload&) const = default;
};

// Static AWS credentials. Never logged or put into an event: show masked() instead.
struct Credentials {
  std::string access_key_id;
  std::string secret_access_key;
  std::string session_token;
  std::string region = "us-east-1";
  std::string profile;

  bool has_static_keys() const { return !access_key_id.empty() && !secret_access_key.empty(); }
  // "aws_access_key_id", "aws_secret_access_key", "aws_session_token" masked; "region" in clear.
  Json masked() const;
  Json to_dict() const;
  static Credentials from_dict(const Json& map);
  bool operator==(const Credentials&) const = default;
};

// A secret for display: empty stays empty, up to eight characters become "****",
// longer ones keep their first and last four characters with "*" between.
std::string mask_secret(const std::string& value);

struct TargetConfig {
  std::string region = "us-east-1";
  std::string vpc_id;
  std::string subnet_id;
  std::string security_group_id;
  std::string key_pair_name;
  std::string replication_server_instance_type = "m5.large";
  std::string staging_disk_type = "GP3";
  int bandwidth_throttling_mbps = 0;
  std::string data_plane_routing = "PUBLIC_IP";
  bool create_public_ip = true;
  std::string ebs_encryption = "DEFAULT";
  bool associate_public_ip = true;
  bool copy_private_ip = false;
  std::string launch_disposition = "STOPPED";
  std::string target_right_sizing = "BASIC";
  std::string import_bucket;
  // The cap on the bytes per second of an image upload, in the AWS command
  // line's units ("50MB/s"); empty: no cap of its own.
  std::string upload_max_bandwidth;
  std::string s3_log_bucket;
  std::string subnet_name;
  std::string vpc_name;
  std::string instance_profile_name;
  Json unknown_keys;  // keys of the map read that this version does not know; null when none

  // Names of the empty fields among vpc_id, subnet_id, security_group_id, in that order.
  std::vector<std::string> missing() const;
  Json to_dict() const;
  static TargetConfig from_dict(const Json& map);
  static TargetConfig from_dict(const Json& map, std::vector<ReplacedValue>& replaced);
  bool operator==(const TargetConfig&) const = default;
};

}  // namespace varnmoor
