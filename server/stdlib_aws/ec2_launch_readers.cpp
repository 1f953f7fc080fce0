/*
 * Turns parsed EC2 answers into JSON with the SDK's field names. A listing of template versions
 * and the answer to creating one go through the same version_from, so callers get one form from
 * both. Offerings are flat and are read in place.
 */
#include "stdlib_aws/ec2_launch_readers.h"

#include <string>

#include "stdlib_aws/ec2_readers.h"
#include "stdlib_aws/xml.h"
#include "util/text.h"

namespace varnmoor::ec2_readers {

using wire::text;

namespace {

// The texts of a list of plain values: items, or members named otherwise
// (a group list is <groupSet><groupId>sg-1</groupId></groupSet>).
Json texts_of(pugi::xml_node list) {
  Json out = Json::array();
  for (const pugi::xml_node member : list.children()) {
    // Children also include text and comments between the elements, which are no members.
    if (member.type() != pugi::node_element) continue;
    // A nested groupId is preferred; a plain <item>sg-1</item> has none and gives its own text.
    // Members empty after trimming are left out.
    std::string value = text(member, "groupId");
    if (value.empty()) value = std::string(trim(member.text().get()));
    if (!value.empty()) out.push_back(value);
  }
  return out;
}

Json version_from(pugi::xml_node item) {
  // In pugixml a missing child is a null node, not an error, so a missing groupSet below simply
  // gives an empty list.
  const pugi::xml_node data = item.child("launchTemplateData");
  Json interfaces = Json::array();
  for (const pugi::xml_node nic : wire::items_of(data, "networkInterfaceSet")) {
    interfaces.push_back({{"DeviceIndex", text(nic, "deviceIndex")},
                          {"SubnetId", text(nic, "subnetId")},
                          {"Groups", texts_of(nic.child("groupSet"))}});
  }
  return {{"LaunchTemplateId", text(item, "launchTemplateId")},
          {"VersionNumber", whole_number(text(item, "versionNumber"), "versionNumber")},
          {"VersionDescription", text(item, "versionDescription")},
          {"DefaultVersion", text(item, "defaultVersion") == "true"},
          {"LaunchTemplateData",
           {{"InstanceType", text(data, "instanceType")},
            {"KeyName", text(data, "keyName")},
            {"NetworkInterfaces", std::move(interfaces)}}}};
}

}  // namespace

Json launch_template_versions(pugi::xml_node root) {
  Json versions = Json::array();
  for (const pugi::xml_node item : wire::items_of(root, "launchTemplateVersionSet")) versions.push_back(version_from(item));
  return versions;
}

// Here the version sits directly under the root, not in a list of items; a bad version number
// fails as it does in the listing.
Json created_launch_template_version(pugi::xml_node root) { return version_from(root.child("launchTemplateVersion")); }

Json instance_type_offerings(pugi::xml_node root) {
  Json offerings = Json::array();
  for (const pugi::xml_node item : wire::items_of(root, "instanceTypeOfferingSet")) {
    offerings.push_back({{"InstanceType", text(item, "instanceType")}, {"Location", text(item, "location")}});
  }
  return offerings;
}

}  // namespace varnmoor::ec2_readers
