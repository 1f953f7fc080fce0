// The "Target Environment" tab: VPC, subnet, security group and key pair from
// the account's listings, MGN replication settings and the VM Import/Export bucket.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "models/records.h"
#include "provider/provider.h"
#include "widgets/labeled_entry.h"

namespace varnmoor::gui {

class MigrationApp;

// Display texts of the listings; a missing name shows as "(untagged)".
QString vpc_display(const VpcInfo& vpc);
QString subnet_display(const SubnetInfo& subnet);
QString security_group_display(const SecurityGroupInfo& group);

// One rule per whole-number port of a comma-separated text; every other
// non-empty piece is returned in `skipped`.
std::vector<SecurityGroupRule> port_rules(const QString& ports, const QString& cidr, QStringList* skipped);

// The listings a refresh delivers, in listing order.
struct TargetListings {
  std::vector<VpcInfo> vpcs;
  std::map<std::string, std::vector<SubnetInfo>> subnets;        // by VPC id
  std::map<std::string, std::vector<SecurityGroupInfo>> sgs;     // by VPC id
  std::vector<KeyPairInfo> keys;
};

class TargetTab : public QWidget {
  Q_OBJECT
 public:
  explicit TargetTab(MigrationApp& app);

  // The window's provider; without one, the "Connect first" warning and the connection tab.
  std::shared_ptr<Provider> require_provider();
  void refresh_target_lists();
  void fill_target(const TargetListings& listings);
  QString current_vpc_id() const;
  void on_vpc_change();
  TargetConfig read_target() const;
  // Shows what a loaded project keeps of its target in the fields that are
  // typed, not listed: bucket, upload cap, instance profile, replication type.
  void show_project_target(const TargetConfig& target);
  void on_create_sg();
  void on_create_keypair();
  // Marks the bucket field and says in its tooltip which of S3's naming rules
  // its text breaks; clears both for a name S3 takes (or none).
  void check_bucket_name();

  QComboBox* cmb_vpc;
  QComboBox* cmb_subnet;
  QComboBox* cmb_sg;
  QComboBox* cmb_key;
  LabeledEntry* e_repl_type;
  QComboBox* cmb_staging;
  LabeledEntry* e_bw;
  QComboBox* cmb_routing;
  QComboBox* cmb_disposition;
  LabeledEntry* e_s3log;
  LabeledEntry* e_bucket;
  // The cap on an image upload's bytes per second, in the AWS command line's units ("50MB/s"); blank: none.
  LabeledEntry* e_max_bandwidth;
  LabeledEntry* e_role;
  QCheckBox* pubip_var;
  QPushButton* btn_create_sg;
  QPushButton* btn_create_key;
  QPushButton* btn_refresh;

  // Listing maps, replaced by each successful listing.
  std::vector<std::pair<QString, VpcInfo>> vpcs;  // display text -> VPC, listing order
  std::map<std::string, std::vector<SubnetInfo>> subnets;
  std::map<std::string, std::vector<SecurityGroupInfo>> sgs;
  std::vector<std::pair<QString, KeyPairInfo>> keys;

 private:
  void build_network_group(QVBoxLayout* column);
  void build_replication_group(QVBoxLayout* column);
  void build_vmie_group(QVBoxLayout* column);
  const VpcInfo* current_vpc() const;

  MigrationApp& app_;
};

}  // namespace varnmoor::gui
