// The "AWS Connection" tab: credentials form, connection test, the per-user
// credential store buttons, the credentials guide and the migration-step switches.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <optional>
#include <string>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "models/records.h"
#include "orchestrator/run_settings.h"
#include "provider/results.h"
#include "widgets/labeled_entry.h"
#include "widgets/status_dot.h"

namespace varnmoor::gui {

class MigrationApp;

// Fixed demo keys of simulated mode: a long-term key prefix and a secret long
// enough for the simulated account's format checks.
inline constexpr const char* DEMO_ACCESS_KEY_ID = "AKIAVARNMOORDEMO00001";
inline constexpr const char* DEMO_SECRET_ACCESS_KEY = "demo-secret-for-the-simulated-account-012";

class ConnectionTab : public QWidget {
  Q_OBJECT
 public:
  explicit ConnectionTab(MigrationApp& app);

  // Credentials from the form; an empty region reads as "us-east-1". With
  // "AWS profile" chosen, `profile` names it (the key fields stay as typed).
  Credentials read_credentials() const;
  // Puts key, secret, token and region into the four fields, and chooses the
  // profile when the credentials name one.
  void fill_form(const Credentials& credentials);

  // The region field; empty reads as "us-east-1".
  std::string region() const;
  // The migration steps the switches leave in.
  RunSteps run_steps() const;

  // "Credentials from": the access-key fields or an AWS profile.
  bool profile_chosen() const;
  // Lists the profiles of ~/.aws (AWS_CONFIG_FILE, AWS_SHARED_CREDENTIALS_FILE)
  // in cmb_profile, keeping the current choice when it is still there.
  void refresh_profiles();
  void on_source_change();
  void on_profile_change();
  // The MFA dialog: the current code of `serial` for `profile`; absent when cancelled.
  std::optional<std::string> ask_mfa_code(const std::string& profile, const std::string& serial);

  void toggle_secret();
  void on_mode_change();
  void on_test_connection();
  void on_connect_ok(const AccountInfo& info);
  void on_connect_fail(const QString& message);
  // Whether the mode chooser still shows the mode (a provider_factory word) a
  // finished connection test ran in; when not, logs that its result is ignored.
  bool mode_unchanged_since_test(const std::string& tested_mode);
  void on_save_credentials();
  void on_load_credentials();
  void on_forget_credentials();

  QComboBox* cmb_cred_source;  // "Access keys" / "AWS profile"
  QComboBox* cmb_profile;
  LabeledEntry* e_key;
  LabeledEntry* e_secret;
  LabeledEntry* e_token;
  LabeledEntry* e_region;
  StatusDot* conn_status;
  bool secret_visible = false;
  QCheckBox* agent_var;
  QCheckBox* test_var;
  QCheckBox* cutover_var;
  QCheckBox* autoterm_var;
  QCheckBox* push_agents_var;  // "Install agents over SSH/WinRM", off by default
  QPushButton* btn_test;
  QPushButton* btn_save;
  QPushButton* btn_load;
  QPushButton* btn_forget;
  QPushButton* btn_show_secret;

 private:
  void build_credentials_group(QVBoxLayout* column);
  void build_guide_group(QVBoxLayout* column);
  void build_steps_group(QVBoxLayout* column);

  MigrationApp& app_;
};

}  // namespace varnmoor::gui
