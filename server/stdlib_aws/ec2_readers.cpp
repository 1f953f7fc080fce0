/*
 * Walks a parsed EC2 XML answer and copies chosen child texts into JSON records. The list readers
 * take their items from listed_items, which drops those without an identifier, or from
 * wire::items_of, which sets no such condition; created_key_pair reads the root itself. Instances
 * from a launch answer and from a describe answer both pass through instance_from, so they have
 * the same shape. The functions share no state and can be called in any order.
 */
#include "stdlib_aws/ec2_readers.h"

#include <stdexcept>

#include "stdlib_aws/xml.h"

namespace varnmoor::ec2_readers {

using wire::find_all;
using wire::text;

namespace {

// The records of one EC2 list: the items of the answer's list `set` (a direct
// child of the root) that have a non-empty direct child `key`. Items nested
// further down belong to those records (tags, associations) and are never
// records of their own, so each item is looked at once, however deep a hostile
// answer nests them.
std::vector<pugi::xml_node> listed_items(pugi::xml_node root, const char* set, const char* key) {
  std::vector<pugi::xml_node> out;
  for (const pugi::xml_node item : wire::items_of(root, set)) {
    // The test on `key` is what lets a caller count on a non-empty RegionName, VpcId, SubnetId and
    // the like in the records built from this list.
    if (!text(item, key).empty()) out.push_back(item);
  }
  return out;
}

// Every item at any depth that has a non-empty direct child `key`.
std::vector<pugi::xml_node> items_with(pugi::xml_node root, const char* key) {
  std::vector<pugi::xml_node> out;
  for (const pugi::xml_node item : find_all(root, "item")) {
    if (!text(item, key).empty()) out.push_back(item);
  }
  return out;
}

}  // namespace

long long whole_number(const std::string& value, const char* field) {
  // std::stoll throws on an empty string, so a missing count has to be answered before the parse.
  if (value.empty()) return 0;
  std::size_t used = 0;
  long long number = 0;
  try {
    number = std::stoll(value, &used);
  } catch (const std::out_of_range&) {  // refused like any other unreadable count
    throw std::invalid_argument(std::string(field) + " is too large for a whole number: " + value);
  }
  // stoll stops quietly at the first character it cannot use: "12abc" gives 12 with `used` at 2,
  // and only the comparison with the size of 5 reveals the leftover text.
  if (used != value.size()) throw std::invalid_argument(std::string(field) + " is not a whole number: " + value);
  return number;
}

Json regions(pugi::xml_node root) {
  Json out = Json::array();
  for (const pugi::xml_node item : listed_items(root, "regionInfo", "regionName")) out.push_back({{"RegionName", text(item, "regionName")}});
  return out;
}

Json vpcs(pugi::xml_node root) {
  Json out = Json::array();
  for (const pugi::xml_node item : listed_items(root, "vpcSet", "vpcId")) {
    // IsDefault is true for the exact text "true" alone; a missing element or any other spelling
    // gives false, so the field is a boolean in each record.
    out.push_back({{"VpcId", text(item, "vpcId")},
                   {"CidrBlock", text(item, "cidrBlock")},
                   {"IsDefault", text(item, "isDefault") == "true"},
                   {"Tags", wire::tags(item)}});
  }
  return out;
}

Json subnets(pugi::xml_node root) {
  Json out = Json::array();
  for (const pugi::xml_node item : listed_items(root, "subnetSet", "subnetId")) {
    // The address count is the one field here turned into a number. A missing count gives 0, while
    // an unreadable one throws out of the loop, so the caller gets no subnets at all rather than a
    // partial list.
    out.push_back({{"SubnetId", text(item, "subnetId")},
                   {"VpcId", text(item, "vpcId")},
                   {"CidrBlock", text(item, "cidrBlock")},
                   {"AvailabilityZone", text(item, "availabilityZone")},
                   {"AvailableIpAddressCount", whole_number(text(item, "availableIpAddressCount"), "availableIpAddressCount")},
                   {"Tags", wire::tags(item)}});
  }
  return out;
}

Json security_groups(pugi::xml_node root) {
  // Only the groups themselves: the permission entries that refer to other
  // groups carry a groupId too, one level further down.
  Json out = Json::array();
  for (const pugi::xml_node item : listed_items(root, "securityGroupInfo", "groupId")) {
    out.push_back({{"GroupId", text(item, "groupId")},
                   {"GroupName", text(item, "groupName")},
                   {"Description", text(item, "groupDescription")},
                   {"VpcId", text(item, "vpcId")}});
  }
  return out;
}

Json key_pairs(pugi::xml_node root) {
  Json out = Json::array();
  for (const pugi::xml_node item : listed_items(root, "keySet", "keyName")) {
    out.push_back({{"KeyName", text(item, "keyName")}, {"KeyPairId", text(item, "keyPairId")}});
  }
  return out;
}

Json created_key_pair(pugi::xml_node root) {
  // The answer describes a single new pair, so the fields are direct children of the root and the
  // result is one object, not an array. KeyMaterial is the private key itself, which AWS hands out
  // only in this answer: keep the result out of logs.
  return {{"KeyPairId", text(root, "keyPairId")},
          {"KeyName", text(root, "keyName")},
          {"KeyFingerprint", text(root, "keyFingerprint")},
          {"KeyMaterial", text(root, "keyMaterial")}};
}

Json instance_from(pugi::xml_node item) {
  // When instanceState is missing, child() returns a null node rather than failing, and State.Name
  // is then present but empty.
  const pugi::xml_node state = item.child("instanceState");
  // The public address comes from the element ipAddress, whose name does not say that it is the
  // public one.
  return {{"InstanceId", text(item, "instanceId")},
          {"InstanceType", text(item, "instanceType")},
          {"ImageId", text(item, "imageId")},
          {"PrivateIpAddress", text(item, "privateIpAddress")},
          {"PublicIpAddress", text(item, "ipAddress")},
          {"State", {{"Name", text(state, "name")}}},
          {"ClientToken", text(item, "clientToken")},
          {"LaunchTime", text(item, "launchTime")},
          {"Tags", wire::tags(item)}};
}

Json launched_instances(pugi::xml_node root) {
  Json out = Json::array();
  // No identifier is required here: an item without an instanceId still gives a record, with
  // InstanceId "".
  for (const pugi::xml_node item : wire::items_of(root, "instancesSet")) out.push_back(instance_from(item));
  return out;
}

Json reservations(pugi::xml_node root) {
  Json out = Json::array();
  // The grouping by reservation is kept: two reservations with 2 and 1 instances give two entries
  // whose Instances arrays hold 2 and 1. A reservation without instances still gives an entry,
  // with an empty array.
  for (const pugi::xml_node reservation : wire::items_of(root, "reservationSet")) {
    Json instances = Json::array();
    for (const pugi::xml_node item : wire::items_of(reservation, "instancesSet")) instances.push_back(instance_from(item));
    out.push_back({{"Instances", std::move(instances)}});
  }
  if (out.empty()) {
    Json instances = Json::array();
    for (const pugi::xml_node item : items_with(root, "instanceId")) instances.push_back(instance_from(item));
    if (!instances.empty()) out.push_back({{"Instances", instances}});
  }
  return out;
}

Json import_image_tasks(pugi::xml_node root) {
  Json out = Json::array();
  for (const pugi::xml_node task : listed_items(root, "importImageTaskSet", "importTaskId")) {
    Json snapshots = Json::array();
    for (const pugi::xml_node detail : wire::items_of(task, "snapshotDetailSet")) {
      // A detail without a snapshotId is left out, so a task whose details all lack one gets an
      // empty SnapshotDetails, while its own Status and Progress are still reported.
      if (text(detail, "snapshotId").empty()) continue;
      snapshots.push_back({{"SnapshotId", text(detail, "snapshotId")},
                           {"Status", text(detail, "status")},
                           {"StatusMessage", text(detail, "statusMessage")},
                           {"Progress", text(detail, "progress")}});
    }
    // Progress stays text as it came, so a missing value ("") can be told apart from "0".
    out.push_back({{"ImportTaskId", text(task, "importTaskId")},
                   {"Status", text(task, "status")},
                   {"StatusMessage", text(task, "statusMessage")},
                   {"Progress", text(task, "progress")},
                   {"ImageId", text(task, "imageId")},
                   {"Description", text(task, "description")},
                   {"SnapshotDetails", snapshots},
                   {"Tags", wire::tags(task)}});
  }
  return out;
}

Json images(pugi::xml_node root) {
  Json out = Json::array();
  for (const pugi::xml_node image : listed_items(root, "imagesSet", "imageId")) {
    // State is plain text here, unlike in instance_from, where it is an object with a Name.
    out.push_back({{"ImageId", text(image, "imageId")},
                   {"Name", text(image, "name")},
                   {"State", text(image, "imageState")},
                   {"Description", text(image, "description")},
                   {"CreationDate", text(image, "creationDate")},
                   {"Tags", wire::tags(image)}});
  }
  return out;
}

Json instance_statuses(pugi::xml_node root) {
  Json out = Json::array();
  for (const pugi::xml_node item : wire::items_of(root, "instanceStatusSet")) {
    // The three states are nested elements, read one level down. If one is missing, its object
    // still appears with "" inside, which means that the answer gave no value, not that a check
    // failed.
    out.push_back({{"InstanceId", text(item, "instanceId")},
                   {"InstanceState", {{"Name", text(item.child("instanceState"), "name")}}},
                   {"SystemStatus", {{"Status", text(item.child("systemStatus"), "status")}}},
                   {"InstanceStatus", {{"Status", text(item.child("instanceStatus"), "status")}}}});
  }
  return out;
}

}  // namespace varnmoor::ec2_readers
