// Reading the launch-template and instance-type-offering answers of EC2, as
// ec2_readers does the others: the SDK's field names, every text trimmed,
// each item read once at the level the answer defines.
#pragma once

#include <pugixml.hpp>

#include "util/json.h"

namespace varnmoor::ec2_readers {

// The items of launchTemplateVersionSet: {"LaunchTemplateId", "VersionNumber", "VersionDescription",
// "DefaultVersion", "LaunchTemplateData" {"InstanceType", "KeyName", "NetworkInterfaces" [{"DeviceIndex",
// "SubnetId", "Groups"}]}}. A version number that is no whole number fails with std::invalid_argument.
Json launch_template_versions(pugi::xml_node root);
// The root's launchTemplateVersion (CreateLaunchTemplateVersion's answer) in the same form.
Json created_launch_template_version(pugi::xml_node root);
// The items of instanceTypeOfferingSet: {"InstanceType", "Location"}.
Json instance_type_offerings(pugi::xml_node root);

}  // namespace varnmoor::ec2_readers
