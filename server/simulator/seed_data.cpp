#include "simulator/seed_data.h"

namespace varnmoor::sim {

const std::vector<VpcInfo> SEED_VPCS = {
    {"vpc-0a1b2c3d4e5f60001", "10.0.0.0/16", "prod-migration-vpc", false},
    {"vpc-0a1b2c3d4e5f60002", "10.1.0.0/16", "staging-migration-vpc", false},
    {"vpc-0a1b2c3d4e5f60003", "172.31.0.0/16", "default", true},
};

const std::map<std::string, std::vector<SubnetInfo>> SEED_SUBNETS = {
    {"vpc-0a1b2c3d4e5f60001",
     {
         {"subnet-0aaaa000000000001", "vpc-0a1b2c3d4e5f60001", "10.0.1.0/24", "us-east-1a", "prod-app-a", 251},
         {"subnet-0aaaa000000000002", "vpc-0a1b2c3d4e5f60001", "10.0.2.0/24", "us-east-1b", "prod-app-b", 251},
         {"subnet-0aaaa000000000003", "vpc-0a1b2c3d4e5f60001", "10.0.10.0/24", "us-east-1a", "prod-staging-mgn", 251},
     }},
    {"vpc-0a1b2c3d4e5f60002",
     {
         {"subnet-0bbbb000000000001", "vpc-0a1b2c3d4e5f60002", "10.1.1.0/24", "us-east-1a", "staging-app-a", 251},
         {"subnet-0bbbb000000000002", "vpc-0a1b2c3d4e5f60002", "10.1.9.0/24", "us-east-1b", "staging-staging-mgn",
          251},
     }},
    {"vpc-0a1b2c3d4e5f60003",
     {
         {"subnet-0cccc000000000001", "vpc-0a1b2c3d4e5f60003", "172.31.0.0/20", "us-east-1a", "default-a", 4091},
     }},
};

const std::map<std::string, std::vector<SecurityGroupInfo>> SEED_SGS = {
    {"vpc-0a1b2c3d4e5f60001",
     {
         {"sg-0a1b2c3d4e5f60001", "prod-app-sg", "vpc-0a1b2c3d4e5f60001", "Production application tier"},
         {"sg-0a1b2c3d4e5f60002", "mgn-replication-sg", "vpc-0a1b2c3d4e5f60001", "MGN replication servers"},
     }},
    {"vpc-0a1b2c3d4e5f60002",
     {
         {"sg-0b1b2c3d4e5f60001", "staging-app-sg", "vpc-0a1b2c3d4e5f60002", "Staging application tier"},
     }},
    {"vpc-0a1b2c3d4e5f60003",
     {
         {"sg-0c1b2c3d4e5f60001", "default", "vpc-0a1b2c3d4e5f60003", "default VPC security group"},
     }},
};

const KeyPairInfo SEED_KEY_PAIR = {"prod-migration-key", "key-0a1b2c3d4e5f60001"};

const std::vector<std::string> REGIONS = {
    "us-east-1",      "us-east-2",      "us-west-1",      "us-west-2",    "ap-south-1",   "ap-south-2",
    "ap-southeast-1", "ap-southeast-2", "ap-southeast-3", "ap-northeast-1", "ap-northeast-2", "ap-northeast-3",
    "ca-central-1",   "eu-central-1",   "eu-central-2",   "eu-west-1",    "eu-west-2",    "eu-west-3",
    "eu-north-1",     "eu-south-1",     "eu-south-2",     "me-south-1",   "me-central-1", "sa-east-1",
    "af-south-1",     "il-central-1",
};

}  // namespace varnmoor::sim
