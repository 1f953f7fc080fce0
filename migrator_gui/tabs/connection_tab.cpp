#include "tabs/connection_tab.h"

#include <QGridLayout>

#include "app/migration_app.h"
#include "backends/provider_factory.h"
#include "constants.h"
#include "credentials_store/credentials_store.h"
#include "tabs/tab_frame.h"
#include "tabs/target_tab.h"

namespace varnmoor::gui {

namespace {

const QString LONG_TERM_PREFIX = QStringLiteral("AKIA");
const QString TEMPORARY_PREFIX = QStringLiteral("ASIA");
const QString BULLET = QString(QChar(0x2022));

}  // namespace

ConnectionTab::ConnectionTab(MigrationApp& app) : QWidget(nullptr), app_(app) {
  QVBoxLayout* column = tab_column(this);
  column->setSpacing(14);
  build_credentials_group(column);
  build_guide_group(column);
  build_steps_group(column);
}

void ConnectionTab::build_credentials_group(QVBoxLayout* column) {
  QGroupBox* group = framed_group(this, QStringLiteral(" AWS credentials "));
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(12, 10, 12, 10);
  grid->setHorizontalSpacing(18);
  grid->setVerticalSpacing(8);
  grid->setColumnStretch(1, 1);
  e_key = new LabeledEntry(group, QStringLiteral("Access key ID"), 34);
  e_secret = new LabeledEntry(group, QStringLiteral("Secret access key"), 44, BULLET);
  e_token = new LabeledEntry(group, QStringLiteral("Session token (STS, optional)"), 44, BULLET);
  e_region = new LabeledEntry(group, QStringLiteral("Region"), 16, {}, QStringLiteral("us-east-1"));
  grid->addWidget(e_key, 0, 0);
  grid->addWidget(e_secret, 0, 1);
  grid->addWidget(e_token, 1, 0, 1, 2);
  grid->addWidget(e_region, 2, 0, Qt::AlignLeft);
  align_captions({e_key, e_token, e_region});

  // The buttons and the indicator share one row across both columns, so at the
  // window's minimum width the buttons take the room the indicator leaves.
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  btn_test = add_button(group, buttons, QStringLiteral("Test connection"), true);
  btn_save = add_button(group, buttons, QStringLiteral("Save credentials"));
  btn_load = add_button(group, buttons, QStringLiteral("Load saved"));
  btn_forget = add_button(group, buttons, QStringLiteral("Forget saved"));
  btn_show_secret = add_button(group, buttons, QStringLiteral("Show secret"));
  conn_status = new StatusDot(group);
  buttons->addStretch(1);
  buttons->addSpacing(18);
  buttons->addWidget(conn_status);
  grid->addLayout(buttons, 3, 0, 1, 2);
  column->addWidget(group);

  connect(btn_test, &QPushButton::clicked, this, &ConnectionTab::on_test_connection);
  connect(btn_save, &QPushButton::clicked, this, &ConnectionTab::on_save_credentials);
  connect(btn_load, &QPushButton::clicked, this, &ConnectionTab::on_load_credentials);
  connect(btn_forget, &QPushButton::clicked, this, &ConnectionTab::on_forget_credentials);
  connect(btn_show_secret, &QPushButton::clicked, this, &ConnectionTab::toggle_secret);
}

void ConnectionTab::build_guide_group(QVBoxLayout* column) {
  QGroupBox* group = framed_group(this, QStringLiteral(" How the credentials are used "));
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(12, 10, 12, 10);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);
  grid->setColumnStretch(1, 1);
  const std::pair<QString, QString> rows[] = {
      {QStringLiteral("No installs required"),
       QStringLiteral("Live mode talks to AWS directly over HTTPS with a built-in Signature Version 4 client - "
                      "nothing else to install.")},
      {{}, QStringLiteral("When an AWS SDK happens to be installed, it is used instead of the built-in client.")},
      {QStringLiteral("Static keys (IAM user)"),
       LONG_TERM_PREFIX +
           QStringLiteral("...  +  40 character secret. Works everywhere, but rotate them and scope the policy down.")},
      {QStringLiteral("Temporary keys (STS)"),
       TEMPORARY_PREFIX +
           QStringLiteral("...  +  secret + session token, all three from one AssumeRole/GetSessionToken response.")},
      {{}, QStringLiteral("The session token is only valid with an ") + TEMPORARY_PREFIX +
               QStringLiteral(" access key ID - the tool rejects mismatched pairs.")},
      {QStringLiteral("Required permissions"),
       QStringLiteral("mgn:InitializeService, mgn:CreateReplicationConfigurationTemplate, "
                      "mgn:CreateLaunchConfigurationTemplate,")},
      {{}, QStringLiteral("mgn:DescribeSourceServers, mgn:StartReplication, mgn:StartTest, mgn:StartCutover, "
                          "mgn:FinalizeCutover,")},
      {{}, QStringLiteral("mgn:TerminateTargetInstances, mgn:DescribeJobs  |  ec2:Describe*, ec2:RunInstances, "
                          "ec2:ImportImage,")},
      {{}, QStringLiteral("ec2:CreateSecurityGroup, ec2:CreateKeyPair  |  s3:PutObject, s3:GetObject  |  "
                          "sts:GetCallerIdentity.")},
      {QStringLiteral("Storage warning"),
       QStringLiteral("Saved credentials are written to ~/.varnmoor/credentials.json (mode 0600). They are "
                      "Fernet-encrypted")},
      {{}, QStringLiteral("with a key kept in ~/.varnmoor/fernet.key, so anyone who can read that folder can read "
                          "them. Use 'Forget saved' when done.")},
  };
  int r = 0;
  for (const auto& [heading, text] : rows) {
    QLabel* head = caption(group, heading, "section");
    head->setMinimumWidth(char_width(head->font(), 24));
    grid->addWidget(head, r, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(caption(group, text, "card"), r, 1, Qt::AlignLeft | Qt::AlignTop);
    ++r;
  }
  grid->setRowStretch(r, 1);
  column->addWidget(group, 1);
}

void ConnectionTab::build_steps_group(QVBoxLayout* column) {
  QGroupBox* group = framed_group(this, QStringLiteral(" Migration steps "));
  auto* row = new QHBoxLayout(group);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(22);
  agent_var = new QCheckBox(QStringLiteral("Wait for MGN replication agent to register"), group);
  test_var = new QCheckBox(QStringLiteral("Run test launch before cutover"), group);
  cutover_var = new QCheckBox(QStringLiteral("Perform final cutover"), group);
  autoterm_var = new QCheckBox(QStringLiteral("Terminate test target if cutover is off"), group);
  for (QCheckBox* box : {agent_var, test_var, cutover_var, autoterm_var}) {
    box->setChecked(true);
    row->addWidget(box);
  }
  row->addStretch(1);
  column->addWidget(group);
}

Credentials ConnectionTab::read_credentials() const {
  Credentials credentials;
  credentials.access_key_id = ss(e_key->get());
  credentials.secret_access_key = ss(e_secret->get());
  credentials.session_token = ss(e_token->get());
  const QString region = e_region->get();
  credentials.region = region.isEmpty() ? "us-east-1" : ss(region);
  return credentials;
}

void ConnectionTab::fill_form(const Credentials& credentials) {
  e_key->set(qs(credentials.access_key_id));
  e_secret->set(qs(credentials.secret_access_key));
  e_token->set(qs(credentials.session_token));
  e_region->set(qs(credentials.region));
}

void ConnectionTab::toggle_secret() {
  secret_visible = !secret_visible;
  e_secret->set_masked(!secret_visible);
  e_token->set_masked(!secret_visible);
}

void ConnectionTab::on_mode_change() {
  if (app_.simulated_mode()) {
    app_.set_connection(QStringLiteral("warn"), QStringLiteral("Simulated AWS - no API calls"));
    app_.log(QStringLiteral("Mode: SIMULATED. Nothing touches AWS and no cost is incurred."), LogLevel::WARNING);
  } else {
    app_.set_connection(QStringLiteral("err"), QStringLiteral("Live AWS - enter credentials"));
    app_.log(QStringLiteral("Mode: LIVE AWS. Every action will call the real AWS APIs and may incur cost."),
             LogLevel::WARNING);
  }
  app_.provider.reset();
}

void ConnectionTab::on_test_connection() {
  Credentials credentials = read_credentials();
  const std::string mode = app_.mode_word();
  const bool blank = credentials.access_key_id.empty() || credentials.secret_access_key.empty();
  if (app_.simulated_mode() && blank) {
    credentials = Credentials{DEMO_ACCESS_KEY_ID, DEMO_SECRET_ACCESS_KEY, "", credentials.region};
    e_key->set(QString::fromLatin1(DEMO_ACCESS_KEY_ID));
    e_secret->set(QString::fromLatin1(DEMO_SECRET_ACCESS_KEY));
    app_.log(QStringLiteral("Simulated mode: blank credentials replaced with demo keys - no AWS call is made."),
             LogLevel::DEBUG);
  } else if (blank) {
    app_.prompts().warning(&app_, QStringLiteral("Enter an access key ID and secret access key for live AWS mode."));
    return;
  }
  app_.set_connection(QStringLiteral("warn"), QStringLiteral("Testing..."));
  app_.busy().begin(btn_test);
  // Paint the indicators now, before the test begins (no event processing here).
  conn_status->repaint();
  app_.conn_label->repaint();
  app_.dot->repaint();

  MigrationApp* app = &app_;
  const Poster post = app_.poster();
  const ProviderOptions options = app_.provider_options();  // read here: the thread touches no window field
  run_in_background([app, post, mode, credentials, options] {
    try {
      std::shared_ptr<Provider> provider = provider_factory(mode, credentials, options);
      const AccountInfo info = provider->test_connection();
      post([app, mode, provider, credentials, info] {
        app->busy().end(app->tab_conn->btn_test);
        if (!app->tab_conn->mode_unchanged_since_test(mode)) return;
        app->provider = provider;
        app->credentials = credentials;
        app->target.region = credentials.region;
        app->tab_conn->on_connect_ok(info);
      });
    } catch (const std::exception& error) {
      const QString message = qs(describe_failure(error));
      post([app, mode, message] {
        app->busy().end(app->tab_conn->btn_test);
        if (app->tab_conn->mode_unchanged_since_test(mode)) app->tab_conn->on_connect_fail(message);
      });
    }
  });
}

bool ConnectionTab::mode_unchanged_since_test(const std::string& tested_mode) {
  if (app_.mode_word() == tested_mode) return true;
  // A live provider must never serve the simulated mode, nor the other way round.
  app_.log(QStringLiteral("Ignored the result of a connection test started before the mode changed - press "
                          "'Test connection' again."),
           LogLevel::WARNING);
  return false;
}

void ConnectionTab::on_connect_ok(const AccountInfo& info) {
  app_.set_connection(QStringLiteral("ok"),
                      QStringLiteral("Connected: account ") + qs(info.account_id) + QStringLiteral(" @ ") + qs(info.region));
  app_.log(QStringLiteral("Identity OK - AccountId=") + qs(info.account_id) + QStringLiteral(" Arn=") + qs(info.arn),
           LogLevel::SUCCESS);
  app_.log(qs(info.detail), LogLevel::DEBUG);
  app_.tab_target->refresh_target_lists();
}

void ConnectionTab::on_connect_fail(const QString& message) {
  app_.set_connection(QStringLiteral("err"), QStringLiteral("Connection failed"));
  app_.log(QStringLiteral("Connection failed: ") + message, LogLevel::ERROR);
  app_.prompts().error(&app_, QStringLiteral("Connection failed:\n\n") + message);
}

void ConnectionTab::on_save_credentials() {
  const Credentials credentials = read_credentials();
  if (credentials.access_key_id.empty()) {
    app_.prompts().warning(&app_, QStringLiteral("Nothing to save - the access key ID is empty."));
    return;
  }
  try {
    const auto path = credentials_store::save_credentials(credentials);
    app_.log(QStringLiteral("Credentials saved to ") + qs(path.string()), LogLevel::SUCCESS);
  } catch (const std::exception& error) {
    app_.log(QStringLiteral("Could not save credentials: ") + qs(describe_failure(error)), LogLevel::ERROR);
    app_.prompts().error(&app_, QStringLiteral("Could not save credentials:\n") + qs(error.what()) +
                                    QStringLiteral("\nCheck that ~/.varnmoor is writable."));
  }
}

void ConnectionTab::on_load_credentials() {
  std::optional<Credentials> saved;
  try {
    saved = credentials_store::load_credentials();
  } catch (const std::exception& error) {
    app_.log(QStringLiteral("Could not read saved credentials: ") + qs(describe_failure(error)), LogLevel::ERROR);
  }
  if (!saved) {
    app_.prompts().info(&app_, QStringLiteral("No saved credentials found."));
    return;
  }
  fill_form(*saved);
  app_.log(QStringLiteral("Saved credentials loaded into the form (still needs 'Test connection')."),
           LogLevel::SUCCESS);
}

void ConnectionTab::on_forget_credentials() {
  try {
    if (credentials_store::delete_credentials()) {
      app_.log(QStringLiteral("Saved credentials deleted from disk."), LogLevel::SUCCESS);
    } else {
      app_.log(QStringLiteral("No saved credentials file to delete."), LogLevel::INFO);
    }
  } catch (const std::exception& error) {
    app_.log(QStringLiteral("Could not delete saved credentials: ") + qs(describe_failure(error)), LogLevel::ERROR);
    app_.prompts().error(&app_, QStringLiteral("Could not delete the saved credentials:\n") + qs(error.what()));
  }
}

}  // namespace varnmoor::gui
