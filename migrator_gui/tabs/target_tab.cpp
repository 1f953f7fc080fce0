#include "tabs/target_tab.h"

#include <QGridLayout>
#include <cmath>

#include "app/migration_app.h"
#include "constants.h"
#include "dialogs/simple_input_dialog.h"
#include "models/bucket_name.h"
#include "tabs/connection_tab.h"
#include "style_sheet.h"
#include "tabs/tab_frame.h"
#include "util/file_io.h"
#include "widgets/accessible_names.h"

namespace varnmoor::gui {

namespace {

QString or_untagged(const std::string& name) { return name.empty() ? QStringLiteral("(untagged)") : qs(name); }

// A chooser `width_chars` wide whether it holds choices or none, so the form
// does not jump when a listing fills it.
QComboBox* chooser(QWidget* parent, const QStringList& choices, int width_chars) {
  auto* combo = new QComboBox(parent);
  combo->addItems(choices);
  // Under this policy the width follows the minimum contents length and not the items, so a longer
  // text is cut short in the closed box instead of widening the form.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(width_chars);
  return combo;
}

// Replaces a chooser's choices and selects the first one, or shows nothing.
void set_choices(QComboBox* combo, const QStringList& choices) {
  combo->clear();
  combo->addItems(choices);
  // Index -1 leaves currentText empty, which current_vpc and read_target then treat as no
  // selection.
  combo->setCurrentIndex(choices.isEmpty() ? -1 : 0);
}

// Covers a chooser with nothing selected, so that read_target hands on a usable setting instead of
// an empty string.
QString text_or(const QComboBox* combo, const char* fallback) {
  const QString text = combo->currentText();
  return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

// Shows a failed creation on the window thread: an AWS error by its message
// alone, any other failure with its kind and what was being created.
void post_creation_failure(const Poster& post, MigrationApp* app, const QString& what, const std::exception& error) {
  // The text is built before posting because `error` lives only as long as the caller's catch
  // block, while the posted call may run after that block has ended.
  const QString message = dynamic_cast<const AWSError*>(&error)
                              ? qs(error.what())
                              : QStringLiteral("Could not create the ") + what + QStringLiteral(": ") +
                                    qs(describe_failure(error));
  post([app, message] { app->prompts().error(app, message); });
}

// A key pair was created but its private key could not be kept. The pair
// exists in the account and AWS never hands the private key out again, so the
// operator is told exactly that and how to get a usable pair.
void post_unsaved_private_key(const Poster& post, MigrationApp* app, const QString& created, const QString& key_name,
                              const QString& path, const QString& reason) {
  const QString line = QStringLiteral("Key pair ") + created +
                       QStringLiteral(" was created in the account, but its private key was NOT saved to ") + path +
                       QStringLiteral(": ") + reason;
  const QString advice = QStringLiteral("AWS never shows a private key again. Delete the key pair '") + key_name +
                         QStringLiteral("' in the account and create it again with a file you can write to.");
  // The strings are captured by value, since this call may run after the background job and its
  // locals are gone.
  post([app, line, advice] {
    app->log(line + QStringLiteral(". ") + advice, LogLevel::ERROR);
    app->prompts().error(app, line + QStringLiteral("\n\n") + advice);
  });
}

}  // namespace

QString vpc_display(const VpcInfo& vpc) {
  return or_untagged(vpc.name) + QStringLiteral(" [") + qs(vpc.vpc_id) + QStringLiteral("] ") + qs(vpc.cidr);
}

// read_target finds the chosen subnet by searching this text for its id, so the id has to stay in
// it whatever else changes.
QString subnet_display(const SubnetInfo& subnet) {
  return or_untagged(subnet.name) + QStringLiteral(" [") + qs(subnet.subnet_id) + QStringLiteral("] ") + qs(subnet.az) +
         QLatin1Char(' ') + qs(subnet.cidr) + QStringLiteral(" (") + QString::number(subnet.free_ips) +
         QStringLiteral(" free)");
}

// As with subnets, read_target recognises the group by the id inside this text.
QString security_group_display(const SecurityGroupInfo& group) {
  return qs(group.name) + QStringLiteral(" [") + qs(group.group_id) + QStringLiteral("] ") + qs(group.description);
}

// Blanks around a piece are trimmed and empty pieces are dropped silently. "22, 3389,abc," gives
// rules for 22 and 3389 and puts "abc" in `skipped`; a range such as "80-90" is not a whole number
// and is skipped too. `skipped` may be null when the caller does not want the rejects.
std::vector<SecurityGroupRule> port_rules(const QString& ports, const QString& cidr, QStringList* skipped) {
  std::vector<SecurityGroupRule> rules;
  for (const QString& raw : ports.split(QLatin1Char(','))) {
    const QString piece = raw.trimmed();
    if (piece.isEmpty()) continue;
    bool ok = false;
    const int port = piece.toInt(&ok);
    if (!ok) {
      if (skipped) *skipped << piece;
      continue;
    }
    // The port is passed as both ends of the range, so each rule covers one port; 22 gives 22 to
    // 22 with the description "migrated 22".
    rules.push_back(SecurityGroupRule{"tcp", port, port, ss(cidr), "migrated " + std::to_string(port)});
  }
  return rules;
}

// The three build calls create every widget the class points to. Those pointers have no initial
// value, so nothing may use them before the calls have run. The tab keeps a reference to `app`,
// which must outlive it.
TargetTab::TargetTab(MigrationApp& app) : QWidget(nullptr), app_(app) {
  QVBoxLayout* column = tab_column(this);
  column->setSpacing(12);
  build_network_group(column);
  build_replication_group(column);
  build_vmie_group(column);
  column->addWidget(caption(this,
                            QStringLiteral("Pick a subnet in the same VPC as your security group. The MGN staging area "
                                           "uses this subnet for replication servers and test targets."),
                            "sub"));
  // The stretch takes up the spare height, which keeps the groups packed at the top of a tall
  // window.
  column->addStretch(1);
}

void TargetTab::build_network_group(QVBoxLayout* column) {
  QGroupBox* group = framed_group(this, QStringLiteral(" Network placement "));
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(12, 10, 12, 10);
  grid->setVerticalSpacing(6);
  grid->setHorizontalSpacing(8);
  // Wide enough for a subnet's display text (about 70 characters) to show whole.
  constexpr int NETWORK_CHARS = 64;
  cmb_vpc = chooser(group, {}, NETWORK_CHARS);
  cmb_subnet = chooser(group, {}, NETWORK_CHARS);
  cmb_sg = chooser(group, {}, NETWORK_CHARS);
  cmb_key = chooser(group, {}, NETWORK_CHARS);
  btn_create_sg = new QPushButton(QStringLiteral("Create SG"), group);
  btn_create_key = new QPushButton(QStringLiteral("Create key pair"), group);
  // The order here sets the grid rows, starting from 0 for the VPC.
  const std::pair<QString, QComboBox*> rows[] = {{QStringLiteral("VPC"), cmb_vpc},
                                                 {QStringLiteral("Subnet"), cmb_subnet},
                                                 {QStringLiteral("Security group"), cmb_sg},
                                                 {QStringLiteral("Key pair"), cmb_key}};
  int r = 0;
  for (const auto& [text, combo] : rows) {
    QLabel* label = caption(group, text);
    label->setMinimumWidth(char_width(label->font(), 20));
    name_by_caption(label, combo);
    grid->addWidget(label, r, 0);
    grid->addWidget(combo, r, 1);
    ++r;
  }
  // Rows 2 and 3 are the security group and key pair rows from the list above, which puts each
  // button beside the chooser it adds to. Reordering that list means changing these numbers as
  // well.
  grid->addWidget(btn_create_sg, 2, 2, Qt::AlignLeft);
  grid->addWidget(btn_create_key, 3, 2, Qt::AlignLeft);
  btn_refresh = new QPushButton(QStringLiteral("Refresh from AWS"), group);
  make_accent(btn_refresh);
  grid->addWidget(btn_refresh, 4, 1, Qt::AlignLeft);
  grid->setRowMinimumHeight(4, 40);
  // Column 3 holds no widget; it takes the spare width so that the choosers and buttons stay
  // together on the left.
  grid->setColumnStretch(3, 1);
  column->addWidget(group);

  // `activated` fires only when the user picks an entry, not when code changes the index.
  // fill_target therefore calls on_vpc_change itself after refilling the VPC chooser.
  connect(cmb_vpc, &QComboBox::activated, this, &TargetTab::on_vpc_change);
  connect(btn_create_sg, &QPushButton::clicked, this, &TargetTab::on_create_sg);
  connect(btn_create_key, &QPushButton::clicked, this, &TargetTab::on_create_keypair);
  connect(btn_refresh, &QPushButton::clicked, this, &TargetTab::refresh_target_lists);
}

void TargetTab::build_replication_group(QVBoxLayout* column) {
  QGroupBox* group = framed_group(this, QStringLiteral(" MGN replication settings "));
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(12, 10, 12, 10);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(6);
  // The starting text equals the value read_target falls back to when this field is emptied, so
  // clearing it restores the default type.
  e_repl_type = new LabeledEntry(group, QStringLiteral("Replication server type"), 14, {}, QStringLiteral("m5.large"));
  e_bw = new LabeledEntry(group, QStringLiteral("Bandwidth cap (Mbps, 0=off)"), 8, {}, QStringLiteral("0"));
  e_s3log = new LabeledEntry(group, QStringLiteral("MGN log bucket (optional)"), 24);
  // The first choice of each of these three choosers is the one selected at the start, and it is
  // also the fallback read_target uses. Changing the order here without changing the fallbacks
  // would make the two disagree.
  cmb_staging = chooser(group, {"GP3", "GP2", "ST1"}, 8);
  cmb_routing = chooser(group, {"PUBLIC_IP", "PRIVATE_IP"}, 12);
  cmb_disposition = chooser(group, {"STOPPED", "STARTED"}, 10);
  const std::tuple<LabeledEntry*, QString, QComboBox*> rows[] = {
      {e_repl_type, QStringLiteral("Staging disk"), cmb_staging},
      {e_bw, QStringLiteral("Data plane"), cmb_routing},
      {e_s3log, QStringLiteral("Launch as"), cmb_disposition}};
  align_captions({e_repl_type, e_bw, e_s3log});
  int r = 0;
  for (const auto& [entry, text, combo] : rows) {
    grid->addWidget(entry, r, 0);
    QLabel* label = caption(group, text);
    name_by_caption(label, combo);
    grid->addWidget(label, r, 1);
    grid->addWidget(combo, r, 2, Qt::AlignLeft);
    ++r;
  }
  grid->setColumnStretch(3, 1);
  column->addWidget(group);
}

void TargetTab::build_vmie_group(QVBoxLayout* column) {
  QGroupBox* group = framed_group(this, QStringLiteral(" VM Import/Export + EC2 "));
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(12, 10, 12, 10);
  grid->setHorizontalSpacing(16);
  e_bucket = new LabeledEntry(group, QStringLiteral("S3 bucket for disk images"), 30);
  // textChanged also fires when code sets the text, so the mark stays right for typed and
  // filled-in names alike.
  connect(e_bucket->entry, &QLineEdit::textChanged, this, &TargetTab::check_bucket_name);
  e_max_bandwidth = new LabeledEntry(group, QStringLiteral("Upload bandwidth cap, e.g. 50MB/s (blank: none)"), 16);
  e_role = new LabeledEntry(group, QStringLiteral("vmimport role name (optional)"), 24);
  pubip_var = new QCheckBox(QStringLiteral("Associate a public IP with targets"), group);
  pubip_var->setChecked(true);
  grid->addWidget(e_bucket, 0, 0);
  grid->addWidget(e_max_bandwidth, 0, 1);
  grid->addWidget(e_role, 0, 2);
  grid->addWidget(pubip_var, 1, 0, 1, 3);
  grid->setColumnStretch(3, 1);
  column->addWidget(group);
}

// Callers must stop when this returns null, as the user has then already been told why. The shared
// pointer lets a background job keep its own hold on the provider even if the window's one is
// replaced meanwhile.
std::shared_ptr<Provider> TargetTab::require_provider() {
  if (app_.provider) return app_.provider;
  app_.prompts().warning(&app_, QStringLiteral("Connect first: enter credentials on the AWS Connection tab and press "
                                               "'Test connection'."));
  app_.nb->setCurrentWidget(app_.tab_conn);
  return nullptr;
}

void TargetTab::refresh_target_lists() {
  std::shared_ptr<Provider> provider = require_provider();
  if (!provider) return;
  // Paired with the `end` in `done`. Each of the three outcomes below runs `done` first in its
  // posted call, so the button is released after a failure as well as after a success.
  app_.busy().begin(btn_refresh);
  // The job carries the window's pointer and looks the tab up through it. Widgets are touched only
  // inside the posted calls, since Qt allows them to be used on the window thread alone.
  MigrationApp* app = &app_;
  const Poster post = app_.poster();
  run_in_background([app, post, provider] {
    const auto done = [app] { app->busy().end(app->tab_target->btn_refresh); };
    try {
      TargetListings listings;
      listings.vpcs = provider->list_vpcs();
      // Groups and subnets are asked for once per VPC, so an account with 3 VPCs takes 1 + 3 + 3 +
      // 1 = 8 provider calls. Any one of them throwing abandons the whole listing: nothing is
      // posted to fill_target, and the form keeps what it showed before.
      for (const VpcInfo& vpc : listings.vpcs) listings.sgs[vpc.vpc_id] = provider->list_security_groups(vpc.vpc_id);
      for (const VpcInfo& vpc : listings.vpcs) listings.subnets[vpc.vpc_id] = provider->list_subnets(vpc.vpc_id);
      listings.keys = provider->list_key_pairs();
      post([app, listings, done] {
        done();
        app->tab_target->fill_target(listings);
      });
    } catch (const AWSError& error) {
      // This clause has to come before the std::exception one, which would otherwise take AWS
      // errors too and report them as a general lookup failure.
      const QString line = QStringLiteral("Could not read target environment: ") + qs(error.what());
      post([app, line, done] {
        done();
        app->log(line, LogLevel::ERROR);
      });
    } catch (const std::exception& error) {
      const QString line = QStringLiteral("Target lookup failed: ") + qs(describe_failure(error));
      post([app, line, done] {
        done();
        app->log(line, LogLevel::ERROR);
      });
    }
  });
}

// Must run on the window thread. The stored listings are replaced before the choosers that depend
// on them, and each network chooser ends on its first entry, whatever was picked before the
// refresh.
void TargetTab::fill_target(const TargetListings& listings) {
  vpcs.clear();
  QStringList vpc_texts;
  for (const VpcInfo& vpc : listings.vpcs) {
    vpcs.emplace_back(vpc_display(vpc), vpc);
    vpc_texts << vpc_display(vpc);
  }
  subnets = listings.subnets;
  sgs = listings.sgs;
  keys.clear();
  QStringList key_names;
  for (const KeyPairInfo& key : listings.keys) {
    keys.emplace_back(qs(key.name), key);
    key_names << qs(key.name);
  }
  // The VPC chooser goes first because on_vpc_change reads its selection, along with the subnets
  // and groups stored above. With no VPCs the selection is empty and the two dependent choosers
  // are emptied as well.
  set_choices(cmb_vpc, vpc_texts);
  on_vpc_change();
  set_choices(cmb_key, key_names);
  std::size_t group_count = 0;
  // Counts the groups of all VPCs, while the chooser lists those of the selected one: two VPCs
  // with 3 and 2 groups log 5.
  for (const auto& [vpc_id, groups] : sgs) group_count += groups.size();
  app_.log(QStringLiteral("Target environment loaded: ") + QString::number(vpcs.size()) + QStringLiteral(" VPC(s), ") +
               QString::number(group_count) + QStringLiteral(" security group(s), ") + QString::number(keys.size()) +
               QStringLiteral(" key pair(s)"),
           LogLevel::SUCCESS);
}

// The pointer leads into `vpcs` and stays valid only until fill_target next clears that list, so
// callers use it at once and do not keep it. It is null when no VPC is selected.
const VpcInfo* TargetTab::current_vpc() const {
  const QString text = cmb_vpc->currentText();
  for (const auto& [display, vpc] : vpcs) {
    if (display == text) return &vpc;
  }
  return nullptr;
}

QString TargetTab::current_vpc_id() const {
  const VpcInfo* vpc = current_vpc();
  return vpc ? qs(vpc->vpc_id) : QString();
}

// Uses the listings already held and makes no request to the account. An empty or unlisted VPC id
// finds no entry, so both choosers are cleared rather than left showing another VPC's subnets and
// groups.
void TargetTab::on_vpc_change() {
  const std::string vpc_id = ss(current_vpc_id());
  QStringList subnet_texts;
  if (auto it = subnets.find(vpc_id); it != subnets.end()) {
    for (const SubnetInfo& subnet : it->second) subnet_texts << subnet_display(subnet);
  }
  set_choices(cmb_subnet, subnet_texts);
  QStringList group_texts;
  if (auto it = sgs.find(vpc_id); it != sgs.end()) {
    for (const SecurityGroupInfo& group : it->second) group_texts << security_group_display(group);
  }
  set_choices(cmb_sg, group_texts);
}

void TargetTab::show_project_target(const TargetConfig& target) {
  e_bucket->set(qs(target.import_bucket));
  e_max_bandwidth->set(qs(target.upload_max_bandwidth));
  e_role->set(qs(target.instance_profile_name));
  e_repl_type->set(qs(target.replication_server_instance_type));
}

TargetConfig TargetTab::read_target() const {
  TargetConfig target;
  target.region = app_.tab_conn->region();
  if (const VpcInfo* vpc = current_vpc()) {
    target.vpc_id = vpc->vpc_id;
    target.vpc_name = vpc->name;
    const QString subnet_text = cmb_subnet->currentText();
    if (auto it = subnets.find(vpc->vpc_id); it != subnets.end()) {
      for (const SubnetInfo& subnet : it->second) {
        if (subnet_text.contains(qs(subnet.subnet_id))) {
          target.subnet_id = subnet.subnet_id;
          target.subnet_name = subnet.name;
          break;
        }
      }
    }
    const QString group_text = cmb_sg->currentText();
    if (auto it = sgs.find(vpc->vpc_id); it != sgs.end()) {
      for (const SecurityGroupInfo& group : it->second) {
        if (group_text.contains(qs(group.group_id))) {
          target.security_group_id = group.group_id;
          break;
        }
      }
    }
  }
  target.key_pair_name = ss(cmb_key->currentText().section(QLatin1Char(' '), 0, 0));
  const QString repl = e_repl_type->get();
  target.replication_server_instance_type = repl.isEmpty() ? "m5.large" : ss(repl);
  target.staging_disk_type = ss(text_or(cmb_staging, "GP3"));
  bool ok = false;
  const double bandwidth = e_bw->get().toDouble(&ok);
  target.bandwidth_throttling_mbps = ok && std::isfinite(bandwidth) ? static_cast<int>(std::trunc(bandwidth)) : 0;
  target.data_plane_routing = ss(text_or(cmb_routing, "PUBLIC_IP"));
  target.launch_disposition = ss(text_or(cmb_disposition, "STOPPED"));
  target.import_bucket = ss(e_bucket->get());
  target.upload_max_bandwidth = ss(e_max_bandwidth->get().trimmed());
  target.instance_profile_name = ss(e_role->get());
  target.s3_log_bucket = ss(e_s3log->get());
  target.associate_public_ip = pubip_var->isChecked();
  return target;
}

void TargetTab::on_create_sg() {
  std::shared_ptr<Provider> provider = require_provider();
  if (!provider) return;
  // Read before the dialog opens, so the group goes into the VPC that was selected when the button
  // was pressed.
  const std::string vpc_id = ss(current_vpc_id());
  if (vpc_id.empty()) {
    app_.prompts().warning(&app_, QStringLiteral("Select a VPC first."));
    return;
  }
  SimpleInputDialog dialog(&app_, QStringLiteral("Create security group"),
                           {{QStringLiteral("Name"), QStringLiteral("migrated-servers-sg")},
                            {QStringLiteral("Description"), QStringLiteral("Servers migrated from on-premises")},
                            {QStringLiteral("Inbound ports (comma separated)"), QStringLiteral("22,3389,443")},
                            {QStringLiteral("Source CIDR"), QStringLiteral("10.0.0.0/8")}});
  app_.prompts().run_modal(dialog);
  if (!dialog.result) return;
  // The answers follow the order of the dialog's fields: 0 name, 1 description, 2 ports, 3 source
  // CIDR. Moving a field means renumbering the uses below.
  const QStringList answers = *dialog.result;
  QStringList skipped;
  const std::vector<SecurityGroupRule> rules = port_rules(answers[2], answers[3], &skipped);
  // A rejected piece costs only its own rule. "22,abc" logs one warning and still creates the
  // group with the rule for port 22; with no numeric port at all the group is created with no
  // rules from here.
  for (const QString& piece : skipped) {
    app_.log(QStringLiteral("Skipping non-numeric port '") + piece + QStringLiteral("'"), LogLevel::WARNING);
  }
  MigrationApp* app = &app_;
  const Poster post = app_.poster();
  // Plain copies are taken for the job, because the dialog is a local of this method and may be
  // gone by the time the job runs.
  const std::string name = ss(answers[0]);
  const std::string description = ss(answers[1]);
  run_in_background([app, post, provider, name, description, vpc_id, rules] {
    try {
      const SecurityGroupInfo group = provider->create_security_group(name, description, vpc_id, rules);
      const QString line = QStringLiteral("Created security group ") + qs(group.group_id) + QStringLiteral(" (") +
                           qs(name) + QStringLiteral(") with ") + QString::number(rules.size()) +
                           QStringLiteral(" rule(s)");
      post([app, line] { app->log(line, LogLevel::SUCCESS); });
      // The refresh is posted because it starts by touching the button and the window. Its new
      // listing is what brings the group into the chooser.
      post([app] { app->tab_target->refresh_target_lists(); });
    } catch (const std::exception& error) {
      post_creation_failure(post, app, QStringLiteral("security group"), error);
    }
  });
}

void TargetTab::on_create_keypair() {
  std::shared_ptr<Provider> provider = require_provider();
  if (!provider) return;
  SimpleInputDialog dialog(&app_, QStringLiteral("Create key pair"),
                           {{QStringLiteral("Key pair name"), QStringLiteral("migrated-servers-key")},
                            {QStringLiteral("Save private key to"), {}}});
  app_.prompts().run_modal(dialog);
  if (!dialog.result) return;
  const std::string name = ss((*dialog.result)[0]);
  const std::string save_path = ss((*dialog.result)[1]);
  MigrationApp* app = &app_;
  const Poster post = app_.poster();
  run_in_background([app, post, provider, name, save_path] {
    // Declared outside the try so that only the creation itself is guarded by it. Past that point
    // the key pair exists in the account, and a later failure must not be reported as a failed
    // creation.
    std::map<std::string, std::string> answer;
    try {
      answer = provider->create_key_pair(name);
    } catch (const std::exception& error) {
      post_creation_failure(post, app, QStringLiteral("key pair"), error);
      return;
    }
    // operator[] adds an empty string for an absent entry, so a missing name and an empty one are
    // handled alike: the requested name is used.
    const std::string key_name = answer["KeyName"].empty() ? name : answer["KeyName"];
    const QString created = qs(key_name) + QStringLiteral(" (") + qs(answer["KeyPairId"]) + QStringLiteral(")");
    // The private key exists only in this answer: written owner-only when a path is given, else dropped.
    if (!save_path.empty()) {
      const std::string& material = answer["KeyMaterial"];
      QString reason;
      // An empty key is treated as a failed save, so no empty file is written that could pass for
      // a usable key.
      if (material.empty()) {
        reason = QStringLiteral("the answer held no private key");
      } else {
        try {
          write_file_atomic(save_path, material, 0600);
        } catch (const std::exception& error) {
          // The error is kept as the reason instead of leaving the job, so that the operator also
          // learns the key pair already exists.
          reason = qs(error.what());
        }
      }
      // A reason means the save failed. The return skips the success line and the refresh, so the
      // chooser does not list this pair until the next refresh.
      if (!reason.isEmpty()) {
        post_unsaved_private_key(post, app, created, qs(key_name), qs(save_path), reason);
        return;
      }
    }
    const QString line = QStringLiteral("Created key pair ") + created;
    post([app, line] { app->log(line, LogLevel::SUCCESS); });
    post([app] { app->tab_target->refresh_target_lists(); });
  });
}

// Advises only: it neither blocks typing nor changes what read_target returns. An empty field is
// not checked and stays unmarked.
void TargetTab::check_bucket_name() {
  const std::string name = ss(e_bucket->get());
  const auto problem = name.empty() ? std::nullopt : bucket_name_problem(name);
  const QString why = problem ? qs(bucket_name_refusal(name, *problem)) : QString();
  e_bucket->entry->setToolTip(why);
  // The reason also goes into the accessible description, so a screen reader can convey what the
  // red border shows by colour.
  e_bucket->entry->setAccessibleDescription(why);
  // An empty style sheet removes the border set for an earlier bad name and brings back the
  // inherited look.
  e_bucket->entry->setStyleSheet(problem ? QStringLiteral("QLineEdit { border: 1px solid #c62828; }") : QString());
}

}  // namespace varnmoor::gui
