#include "tabs/connection_tab.h"

#include <QGridLayout>
#include <chrono>
#include <future>

#include "credentials/credential_chain.h"
#include "credentials/endpoint_config.h"
#include "dialogs/simple_input_dialog.h"

#include "app/migration_app.h"
#include "backends/provider_factory.h"
#include "constants.h"
#include "credentials_store/credentials_store.h"
#include "tabs/agent_push_choice.h"
#include "tabs/tab_frame.h"
#include "tabs/target_tab.h"
#include "widgets/accessible_names.h"

namespace varnmoor::gui {

namespace {

const QString LONG_TERM_PREFIX = QStringLiteral("AKIA");
const QString TEMPORARY_PREFIX = QStringLiteral("ASIA");
const QString BULLET = QString(QChar(0x2022));
// These two texts are both the entries of the source chooser and the values that profile_chosen()
// and fill_form() go by, so a retyped copy that differs would break the choice.
const QString FROM_KEYS = QStringLiteral("Access keys");
const QString FROM_PROFILE = QStringLiteral("AWS profile");
// Bounds the wait of the test thread, so an unanswered question ends the test with an error
// instead of keeping the thread and the busy button for good.
constexpr auto MFA_ANSWER_WAIT = std::chrono::minutes(10);

// What a connection test needs besides the mode: the credentials (region and,
// for a profile, its name), and the transport with the configured endpoints.
struct TestPlan {
  Credentials credentials;
  ProviderOptions options;
  std::string source;  // "profile 'dev'", "the access-key fields"
};

// The chain's MFA prompt for a background thread: the question goes to the
// window thread through `post` and the thread waits for the operator's answer.
credentials::MfaPrompt window_mfa_prompt(MigrationApp* app, const Poster& post) {
  // The returned function holds copies of app and post because it runs after this one has
  // returned. It must be called off the window thread: there it would wait for an answer that the
  // same thread has to give.
  return [app, post](const std::string& profile, const std::string& serial) {
    // Shared between the thread and the question: the thread may give up after ten minutes while
    // the dialog is still open, and a late set_value() then still finds its promise.
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    std::future<std::optional<std::string>> future = answer->get_future();
    post([app, answer, profile, serial] { answer->set_value(app->tab_conn->ask_mfa_code(profile, serial)); });
    std::optional<std::string> code;
    // A timeout and a failure carried by the future both end in one message that names the
    // profile.
    try {
      if (future.wait_for(MFA_ANSWER_WAIT) != std::future_status::ready) throw std::runtime_error("no answer");
      code = future.get();
    } catch (const std::exception&) {
      throw std::runtime_error("no MFA code was given for the profile '" + profile + "'");
    }
    // No answer and an empty answer both count as cancelled. The exception ends plan_test() and
    // reaches the operator as a failed connection.
    if (!code || code->empty()) throw std::runtime_error("the MFA code for the profile '" + profile + "' was cancelled");
    return *code;
  };
}

// Resolves what the test signs with (on the background thread: files, processes, STS).
TestPlan plan_test(const Credentials& form, const ProviderOptions& base, bool from_profile, bool simulated,
                   const credentials::MfaPrompt& mfa_prompt) {
  TestPlan plan{form, base, "the access-key fields"};
  if (simulated) return plan;
  const credentials::ProfileChoice profile =
      credentials::choose_profile(from_profile ? std::optional<std::string>(form.profile) : std::nullopt,
                                  credentials::ProfileOrigin::WINDOW);
  credentials::apply_configured_endpoints(plan.options.transport, profile.section, profile.files);
  if (!from_profile) {
    plan.credentials.profile.clear();
    return plan;
  }
  const credentials::ChainContext context{.transport = plan.options.transport, .region = form.region,
                                          .mfa_prompt = mfa_prompt};
  const credentials::ResolvedCredentials resolved = credentials::profile_credentials(profile, context);
  credentials::prime(resolved);
  plan.options.transport.credentials = resolved.provider;
  plan.source = resolved.source;
  return plan;
}

}  // namespace

// Adds the groups in reading order, from top to bottom. The tab starts without a parent and keeps
// a reference to `app`, which must therefore outlive it.
ConnectionTab::ConnectionTab(MigrationApp& app) : QWidget(nullptr), app_(app) {
  QVBoxLayout* column = tab_column(this);
  column->setSpacing(14);
  build_credentials_group(column);
  build_guide_group(column);
  build_steps_group(column);
}

// Fills a grid of two columns with the source choosers, the entries and the button row. The
// signals are connected last, when the widgets that the slots touch exist.
void ConnectionTab::build_credentials_group(QVBoxLayout* column) {
  QGroupBox* group = framed_group(this, QStringLiteral(" AWS credentials "));
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(12, 10, 12, 10);
  grid->setHorizontalSpacing(18);
  grid->setVerticalSpacing(8);
  grid->setColumnStretch(1, 1);
  e_key = new LabeledEntry(group, QStringLiteral("Access key ID"), 34);
  // BULLET is the mask character; toggle_secret() lifts and restores the mask for this entry and
  // the token together.
  e_secret = new LabeledEntry(group, QStringLiteral("Secret access key"), 44, BULLET);
  e_token = new LabeledEntry(group, QStringLiteral("Session token (STS, optional)"), 44, BULLET);
  e_region = new LabeledEntry(group, QStringLiteral("Region"), 16, {}, QStringLiteral("us-east-1"));
  auto* source_row = new QHBoxLayout();
  source_row->setSpacing(8);
  QLabel* source_caption = caption(group, QStringLiteral("Credentials from"), "section");
  source_row->addWidget(source_caption);
  cmb_cred_source = new QComboBox(group);
  cmb_cred_source->addItems({FROM_KEYS, FROM_PROFILE});
  name_by_caption(source_caption, cmb_cred_source);
  source_row->addWidget(cmb_cred_source);
  // A caption of its own, so a screen reader announces the chooser by it.
  QLabel* profile_caption = caption(group, QStringLiteral("AWS profile"), "section");
  source_row->addWidget(profile_caption);
  cmb_profile = new QComboBox(group);
  name_by_caption(profile_caption, cmb_profile);
  cmb_profile->setMinimumContentsLength(18);
  // Matches the chooser's first entry, access keys, which is the one selected at the start.
  // on_source_change() and fill_form() keep the two in step from then on.
  cmb_profile->setEnabled(false);
  source_row->addWidget(cmb_profile);
  source_row->addStretch(1);
  grid->addLayout(source_row, 0, 0, 1, 2);
  grid->addWidget(e_key, 1, 0);
  grid->addWidget(e_secret, 1, 1);
  grid->addWidget(e_token, 2, 0, 1, 2);
  grid->addWidget(e_region, 3, 0, Qt::AlignLeft);
  // The secret is left out because it stands in the second column, while these three start in the
  // first.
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
  // The stretch can shrink to nothing; this fixed gap still keeps the indicator off the last
  // button.
  buttons->addSpacing(18);
  buttons->addWidget(conn_status);
  grid->addLayout(buttons, 4, 0, 1, 2);
  column->addWidget(group);

  connect(btn_test, &QPushButton::clicked, this, &ConnectionTab::on_test_connection);
  connect(btn_save, &QPushButton::clicked, this, &ConnectionTab::on_save_credentials);
  connect(btn_load, &QPushButton::clicked, this, &ConnectionTab::on_load_credentials);
  connect(btn_forget, &QPushButton::clicked, this, &ConnectionTab::on_forget_credentials);
  connect(btn_show_secret, &QPushButton::clicked, this, &ConnectionTab::toggle_secret);
  // activated fires when the operator picks an entry, not when code changes the selection. That
  // lets fill_form() select a source and a profile without on_profile_change() replacing the saved
  // region.
  connect(cmb_cred_source, &QComboBox::activated, this, &ConnectionTab::on_source_change);
  connect(cmb_profile, &QComboBox::activated, this, &ConnectionTab::on_profile_change);
}

bool ConnectionTab::profile_chosen() const { return cmb_cred_source->currentText() == FROM_PROFILE; }

void ConnectionTab::refresh_profiles() {
  const QString current = cmb_profile->currentText();
  std::vector<std::string> names;
  try {
    names = credentials_store::profile_names(credentials_store::load_shared_files(credentials_store::shared_file_paths()));
  } catch (const std::exception& error) {
    app_.log(QStringLiteral("Could not read the AWS profiles: ") + qs(describe_failure(error)), LogLevel::WARNING);
  }
  // Runs after a read failure too, so the list is then empty rather than out of date. Filling an
  // empty list selects its first entry, and the last line restores the earlier choice: with b
  // chosen and a, b, c read, b stays; if b is gone, a is selected.
  cmb_profile->clear();
  for (const std::string& name : names) cmb_profile->addItem(qs(name));
  if (const int index = cmb_profile->findText(current); index >= 0) cmb_profile->setCurrentIndex(index);
}

void ConnectionTab::on_source_change() {
  const bool from_profile = profile_chosen();
  cmb_profile->setEnabled(from_profile);
  // The entries are disabled, not cleared, so keys already typed are still there when the operator
  // goes back to them.
  for (LabeledEntry* entry : {e_key, e_secret, e_token}) entry->setEnabled(!from_profile);
  if (!from_profile) return;
  // The files are read again on each switch to the profile source, so a profile added while the
  // window is open appears.
  refresh_profiles();
  if (cmb_profile->count() == 0) {
    app_.log(QStringLiteral("No AWS profiles found in ~/.aws/config or ~/.aws/credentials."), LogLevel::WARNING);
    return;
  }
  // refresh_profiles() may select an entry, but without an activated signal, so the region update
  // is called by hand.
  on_profile_change();
}

void ConnectionTab::on_profile_change() {
  // The profile's region, as the AWS command line would use it.
  try {
    const auto files = credentials_store::load_shared_files(credentials_store::shared_file_paths());
    if (const auto section = credentials_store::profile_section(files, ss(cmb_profile->currentText()))) {
      // A profile that names no region leaves the field as it is, whether typed or taken from
      // another profile.
      if (const std::string region = credentials_store::value_of(*section, "region"); !region.empty()) {
        e_region->set(qs(region));
      }
    }
  } catch (const std::exception& error) {
    app_.log(QStringLiteral("Could not read the AWS profiles: ") + qs(describe_failure(error)), LogLevel::WARNING);
  }
}

// Runs on the window thread, posted there by window_mfa_prompt() while the test thread waits. It
// gives nullopt when the dialog has no result; an empty text is passed on and turned down by the
// waiting side.
std::optional<std::string> ConnectionTab::ask_mfa_code(const std::string& profile, const std::string& serial) {
  SimpleInputDialog dialog(this, QStringLiteral("MFA code for profile '") + qs(profile) + QStringLiteral("'"),
                           {{QStringLiteral("Code of the MFA device ") + qs(serial), QString()}});
  app_.prompts().run_modal(dialog);
  if (!dialog.result || dialog.result->isEmpty()) return std::nullopt;
  return ss(dialog.result->front());
}

void ConnectionTab::build_guide_group(QVBoxLayout* column) {
  QGroupBox* group = framed_group(this, QStringLiteral(" How the credentials are used "));
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(12, 10, 12, 10);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);
  grid->setColumnStretch(1, 1);
  // A row with an empty heading continues the text of the row above it.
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
    // Measured in characters of the heading's own font, so the width reserved for the headings
    // follows the font size.
    head->setMinimumWidth(char_width(head->font(), 24));
    grid->addWidget(head, r, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(caption(group, text, "card"), r, 1, Qt::AlignLeft | Qt::AlignTop);
    ++r;
  }
  // After the loop r is the first unused row: 11, since the rows above fill 0 to 10. The stretch
  // there takes the spare height and keeps the lines together at the top.
  grid->setRowStretch(r, 1);
  // Of the tab's three groups this one alone is added with a stretch factor, so it takes the
  // height that the others leave.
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
  push_agents_var = add_push_agents_box(this, column);
}

std::string ConnectionTab::region() const {
  const QString region = e_region->get();
  return region.isEmpty() ? "us-east-1" : ss(region);
}

RunSteps ConnectionTab::run_steps() const {
  return {.install_agent = agent_var->isChecked(),
          .run_test = test_var->isChecked(),
          .run_cutover = cutover_var->isChecked(),
          .auto_terminate_test_target = autoterm_var->isChecked()};
}

Credentials ConnectionTab::read_credentials() const {
  Credentials credentials;
  credentials.access_key_id = ss(e_key->get());
  credentials.secret_access_key = ss(e_secret->get());
  credentials.session_token = ss(e_token->get());
  credentials.region = region();
  if (profile_chosen()) credentials.profile = ss(cmb_profile->currentText());
  return credentials;
}

// The reverse of read_credentials(). It sets the enabled states itself, since a selection made in
// code does not trigger on_source_change().
void ConnectionTab::fill_form(const Credentials& credentials) {
  e_key->set(qs(credentials.access_key_id));
  e_secret->set(qs(credentials.secret_access_key));
  e_token->set(qs(credentials.session_token));
  e_region->set(qs(credentials.region));
  const bool from_profile = !credentials.profile.empty();
  cmb_cred_source->setCurrentText(from_profile ? FROM_PROFILE : FROM_KEYS);
  cmb_profile->setEnabled(from_profile);
  for (LabeledEntry* entry : {e_key, e_secret, e_token}) entry->setEnabled(!from_profile);
  if (from_profile) {
    refresh_profiles();
    // On a chooser that cannot be edited, setCurrentText() ignores a name missing from the list. A
    // saved profile that has gone from the files is therefore added first; otherwise another
    // profile would appear chosen.
    if (cmb_profile->findText(qs(credentials.profile)) < 0) cmb_profile->addItem(qs(credentials.profile));
    cmb_profile->setCurrentText(qs(credentials.profile));
  }
}

void ConnectionTab::toggle_secret() {
  // One flag drives both masks, so the secret and the token are shown or hidden together.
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
  // Both were made for the mode just left. A test still running is not stopped here;
  // mode_unchanged_since_test() turns its result away when it arrives.
  app_.provider.reset();
  app_.connected_transport.reset();
}

// Checks the form on the window thread, then runs the test in the background. A profile gives the
// keys only in live mode; in simulated mode the key entries count, and blank ones are replaced by
// demo keys. The early returns come before the busy state begins, so they have nothing to undo.
void ConnectionTab::on_test_connection() {
  Credentials credentials = read_credentials();
  const std::string mode = app_.mode_word();
  const bool from_profile = profile_chosen() && !app_.simulated_mode();
  // One missing half is enough: a key ID without its secret counts as blank.
  const bool blank = credentials.access_key_id.empty() || credentials.secret_access_key.empty();
  if (profile_chosen() && credentials.profile.empty()) {
    app_.prompts().warning(&app_, QStringLiteral("Choose an AWS profile, or take the credentials from the access-key "
                                                 "fields."));
    return;
  }
  if (from_profile) {
    // The profile gives the keys.
  } else if (app_.simulated_mode() && blank) {
    // Replaces the whole value, not just the missing half, so a typed key is not paired with a
    // demo one. The region from the form is kept.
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
  // Paired with busy().end() in both posted callbacks; a new way out of the background work must
  // call it too.
  app_.busy().begin(btn_test);
  // Paint the indicators now, before the test begins (no event processing here).
  conn_status->repaint();
  app_.conn_label->repaint();
  app_.dot->repaint();

  MigrationApp* app = &app_;
  const Poster post = app_.poster();
  // Read here: the thread touches no window field.
  const ProviderOptions options = app_.provider_options(0.0, 1.0, /*as_configured=*/true);
  const bool simulated = app_.simulated_mode();
  // Everything is captured by value because this method returns while the thread still works. The
  // thread itself reads no state through app: it passes the pointer on to callbacks that run on
  // the window thread.
  run_in_background([app, post, mode, credentials, options, from_profile, simulated] {
    try {
      // Resolving the profile, creating the provider and testing it share one try block, so a
      // failure in any of the three reaches the operator the same way.
      const TestPlan plan = plan_test(credentials, options, from_profile, simulated, window_mfa_prompt(app, post));
      std::shared_ptr<Provider> provider = provider_factory(mode, plan.credentials, plan.options);
      AccountInfo info = provider->test_connection();
      post([app, mode, provider, plan, info] {
        // Comes before the mode check, so an outdated result still frees the button.
        app->busy().end(app->tab_conn->btn_test);
        if (!app->tab_conn->mode_unchanged_since_test(mode)) return;
        // These fields change together and ahead of on_connect_ok(), so the refresh of the target
        // lists that it starts finds the new connection in place.
        app->provider = provider;
        app->credentials = plan.credentials;
        app->connected_transport = plan.options.transport;  // runs sign as the test did
        app->target.region = plan.credentials.region;
        app->tab_conn->on_connect_ok(info);
        if (!plan.credentials.profile.empty()) {
          app->log(QStringLiteral("Credentials from ") + qs(plan.source) + QStringLiteral(": ") + qs(info.arn),
                   LogLevel::INFO);
        }
      });
    } catch (const std::exception& error) {
      // Turned into text here because the exception may be gone by the time the posted callback
      // runs.
      const QString message = qs(describe_failure(error));
      post([app, mode, message] {
        app->busy().end(app->tab_conn->btn_test);
        if (app->tab_conn->mode_unchanged_since_test(mode)) app->tab_conn->on_connect_fail(message);
      });
    }
  });
}

// Compares the mode word captured when the test began with the current one. Both result callbacks
// ask this before they touch the connection, so success and failure are discarded alike.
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
  conn_status->setToolTip(qs(info.arn));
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
  // A chosen profile is enough on its own, since it supplies the keys. Only when the key ID and
  // the profile are both empty is there nothing worth saving.
  if (credentials.access_key_id.empty() && credentials.profile.empty()) {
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
    // A read error is logged and leaves `saved` empty, so it meets the same early return as a
    // missing file and the form keeps its contents.
    saved = credentials_store::load_credentials();
  } catch (const std::exception& error) {
    app_.log(QStringLiteral("Could not read saved credentials: ") + qs(describe_failure(error)), LogLevel::ERROR);
  }
  if (!saved) {
    app_.prompts().info(&app_, QStringLiteral("No saved credentials found."));
    return;
  }
  // Changes the form and nothing else: the application keeps the provider and credentials of the
  // last successful test until another one succeeds.
  fill_form(*saved);
  app_.log(QStringLiteral("Saved credentials loaded into the form (still needs 'Test connection')."),
           LogLevel::SUCCESS);
}

void ConnectionTab::on_forget_credentials() {
  try {
    // False means that there was no file, which is reported as information and not as an error.
    // The form and the current connection stay as they are.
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
