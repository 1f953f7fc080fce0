// The fixed contents of a fresh simulated account, the same in every region.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "provider/results.h"

namespace varnmoor::sim {

extern const std::vector<VpcInfo> SEED_VPCS;
// Subnets and security groups, listed per VPC id in this order.
extern const std::map<std::string, std::vector<SubnetInfo>> SEED_SUBNETS;
extern const std::map<std::string, std::vector<SecurityGroupInfo>> SEED_SGS;
extern const KeyPairInfo SEED_KEY_PAIR;
extern const std::vector<std::string> REGIONS;

// Stock images per operating-system family.
inline constexpr const char* AMI_LINUX = "ami-0c02fb55956c7d316";
inline constexpr const char* AMI_UBUNTU = "ami-0c7217cdde317cfec";
inline constexpr const char* AMI_WINDOWS = "ami-0e7a49a4d0a5e2b1f";

// Identity the simulated connection test answers with.
inline constexpr const char* ACCOUNT_ID = "123456789012";
inline constexpr const char* LONG_TERM_KEY_PREFIX = "AKIA";
inline constexpr const char* TEMPORARY_KEY_PREFIX = "ASIA";
inline constexpr const char* ROLE_ID_PREFIX = "AROA";

inline constexpr const char* KEY_FINGERPRINT = "aa:bb:cc:dd:ee:ff:00:11:22:33:44:55:66:77:88:99";
// Laid out like a PEM private key so that files written from it look familiar,
// but says plainly that it is not one.
inline constexpr const char* KEY_MATERIAL =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "SIMULATED-MATERIAL-NOT-A-REAL-KEY\n"
    "-----END RSA PRIVATE KEY-----";

}  // namespace varnmoor::sim
