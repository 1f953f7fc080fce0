// Reading EC2 Query answers into maps with the AWS SDK's field names, reduced
// to the fields the live backend reads. Every text is trimmed; a missing
// element gives "". `root` is the answer's root with namespaces stripped.
//
// Records are the items of the lists the answer defines: the root's vpcSet,
// subnetSet, regionInfo, keySet, securityGroupInfo, importImageTaskSet,
// reservationSet or instancesSet, and a record's own tagSet, instancesSet or
// snapshotDetailSet. Each item is read once: an item nested deeper,
// even one that looks like a record, is never a record of its own, so reading
// stays linear in the answer however a hostile peer nests its items.
#pragma once

#include <pugixml.hpp>

#include <string>

#include "util/json.h"

namespace varnmoor::ec2_readers {

Json regions(pugi::xml_node root);
Json vpcs(pugi::xml_node root);
Json subnets(pugi::xml_node root);
Json security_groups(pugi::xml_node root);
Json key_pairs(pugi::xml_node root);
Json created_key_pair(pugi::xml_node root);
Json launched_instances(pugi::xml_node root);
Json reservations(pugi::xml_node root);
Json import_image_tasks(pugi::xml_node root);
// DescribeInstanceStatus: InstanceId, InstanceState.Name, SystemStatus.Status, InstanceStatus.Status.
Json instance_statuses(pugi::xml_node root);
Json images(pugi::xml_node root);

// A count of an answer ("" reads as 0); one that is no whole number, or too large for one, fails with
// std::invalid_argument naming `field`.
long long whole_number(const std::string& value, const char* field);

// One instance item: InstanceId, InstanceType, ImageId, PrivateIpAddress,
// PublicIpAddress and State.Name.
Json instance_from(pugi::xml_node item);

}  // namespace varnmoor::ec2_readers
