#include "tabs/agent_buttons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>

#include "agent_rollout/agent_host.h"
#include "agent_rollout/rollout.h"
#include "agent_rollout/simulated_host.h"
#include "app/migration_app.h"
#include "backends/provider_factory.h"
#include "credentials_store/credentials_store.h"
#include "credentials_store/installer_setting.h"
#include "app/ui_queue.h"
#include "tabs/connection_tab.h"
#include "tabs/plan_tab.h"
#include "tabs/tab_frame.h"

namespace varnmoor::gui {

namespace {

constexpr double CONNECT_TIMEOUT_S = 20;
constexpr double QUIET_TIMEOUT_S = 120;

}  // namespace

bool ask_agent_logins(MigrationApp& app, agent_rollout::HostLogins& logins) {
  QDialog dialog(&app);
  dialog.setObjectName(QStringLiteral("agent_logins"));
  dialog.setWindowTitle(QStringLiteral("Host logins for the agent rollout"));
  auto* form = new QFormLayout(&dialog);
  auto* ssh_user = new QLineEdit(QStringLiteral("root"), &dialog);
  auto* ssh_key = new QLineEdit(&dialog);
  ssh_key->setPlaceholderText(QStringLiteral("empty: the SSH agent's and ~/.ssh's keys"));
  auto* ssh_password = new QLineEdit(&dialog);
  ssh_password->setEchoMode(QLineEdit::Password);
  auto* winrm_user = new QLineEdit(QStringLiteral("Administrator"), &dialog);
  auto* winrm_password = new QLineEdit(&dialog);
  winrm_password->setEchoMode(QLineEdit::Password);
  ssh_user->setObjectName(QStringLiteral("e_ssh_user"));
  ssh_key->setObjectName(QStringLiteral("e_ssh_key"));
  ssh_password->setObjectName(QStringLiteral("e_ssh_password"));
  winrm_user->setObjectName(QStringLiteral("e_winrm_user"));
  winrm_password->setObjectName(QStringLiteral("e_winrm_password"));
  form->addRow(QStringLiteral("SSH user"), ssh_user);
  form->addRow(QStringLiteral("SSH key file"), ssh_key);
  form->addRow(QStringLiteral("SSH password"), ssh_password);
  form->addRow(QStringLiteral("WinRM user"), winrm_user);
  form->addRow(QStringLiteral("WinRM password"), winrm_password);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  app.prompts().run_modal(dialog);
  if (dialog.result() != QDialog::Accepted) return false;
  logins.ssh_user = ssh_user->text().trimmed().toStdString();
  logins.ssh_key_file = ssh_key->text().trimmed().toStdString();
  logins.ssh_password = ssh_password->text().toStdString();
  logins.winrm_user = winrm_user->text().trimmed().toStdString();
  logins.winrm_password = winrm_password->text().toStdString();
  return true;
}

std::shared_ptr<agent_rollout::AgentRollout> agent_rollout_for(MigrationApp& app, std::shared_ptr<Provider> provider,
                                                               double failure_rate) {
  agent_rollout::RolloutSettings settings;
  settings.region = app.tab_conn->region();
  settings.installer_url_template = credentials_store::agent_installer_url_setting(
      credentials_store::load_settings(), provider->agent_installer_url());
  settings.endpoint_url = app.provider_options().transport.endpoint_url;
  agent_rollout::AgentHostConnector connector;
  if (provider->is_simulated()) {
    connector = agent_rollout::simulated_connector(
        agent_rollout::agent_service_endpoints(settings.region, settings.endpoint_url), failure_rate);
  } else {
    if (!ask_agent_logins(app, settings.logins)) return nullptr;
    connector = agent_rollout::network_connector(CONNECT_TIMEOUT_S, QUIET_TIMEOUT_S);
  }
  return std::make_shared<agent_rollout::AgentRollout>(std::move(provider), std::move(settings), std::move(connector));
}

namespace {

QString outcome_line(const agent_rollout::HostOutcome& outcome) {
  QString line = QString::fromStdString(outcome.hostname) + QStringLiteral(": ") +
                 QString::fromStdString(outcome.status_text());
  if (!outcome.mgn_source_server_id.empty()) {
    line += QStringLiteral(" (MGN source server ") + QString::fromStdString(outcome.mgn_source_server_id) +
            QStringLiteral(")");
  }
  if (outcome.step == agent_rollout::HostStep::FAILED && outcome.reason.empty() && !outcome.checks.empty()) {
    line += QStringLiteral(": ") + QString::fromStdString(agent_rollout::failed_summary(outcome.checks));
  }
  return line;
}

}  // namespace

AgentButtons::AgentButtons(MigrationApp& app, QWidget* parent, QHBoxLayout* toolbar) : QObject(parent), app_(app) {
  btn_check_agents = add_button(parent, toolbar, QStringLiteral("Check agents"));
  btn_install_agents = add_button(parent, toolbar, QStringLiteral("Install agents"));
  connect(btn_check_agents, &QPushButton::clicked, this, &AgentButtons::on_check_agents);
  connect(btn_install_agents, &QPushButton::clicked, this, &AgentButtons::on_install_agents);
}

void AgentButtons::on_check_agents() { start(false); }
void AgentButtons::on_install_agents() { start(true); }

std::vector<std::string> AgentButtons::selected_mgn_servers() const {
  std::vector<std::string> uids;
  for (const std::string& uid : app_.selected_servers()) {
    const SourceServer* server = app_.servers.find(uid);
    if (server != nullptr && server->method == MigrationMethod::MGN) uids.push_back(uid);
  }
  if (uids.empty()) app_.prompts().info(&app_, QStringLiteral("Select MGN servers in the plan first."));
  return uids;
}

void AgentButtons::start(bool install) {
  const std::vector<std::string> uids = selected_mgn_servers();
  if (uids.empty()) return;
  if (install && !app_.prompts().ask_yes_no_default_no(
                     &app_, QStringLiteral("Install the replication agent on %1 host(s)? Each host gets one-hour "
                                           "keys for the installer.")
                                .arg(uids.size()))) {
    return;
  }
  // Without a connection the rehearsal plays at the run frame's pace.
  const RunPace pace = app_.tab_plan->run_pace();
  const std::shared_ptr<Provider> provider =
      app_.provider ? app_.provider
                    : provider_factory("simulated", app_.credentials, app_.provider_options(pace.failure_rate, pace.speed));
  const auto rollout = agent_rollout_for(app_, provider, pace.failure_rate);
  if (!rollout) return;
  std::vector<SourceServer> servers;
  for (const std::string& uid : uids) servers.push_back(*app_.servers.find(uid));

  QPushButton* button = install ? btn_install_agents : btn_check_agents;
  app_.busy().begin(button);
  app_.log((install ? QStringLiteral("Installing the replication agent on %1 host(s)")
                    : QStringLiteral("Checking the agent prerequisites on %1 host(s)"))
               .arg(servers.size()));
  MigrationApp* app = &app_;
  const Poster post = app_.poster();
  run_in_background([app, post, rollout, servers = std::move(servers), install, button]() mutable {
    std::vector<agent_rollout::HostOutcome> outcomes;
    try {
      outcomes = install ? rollout->install_all(servers) : rollout->check_all(servers);
    } catch (const std::exception& error) {
      const QString text = QString::fromStdString(describe_failure(error));
      post([app, button, text] {
        app->busy().end(button);
        app->log(QStringLiteral("Agent rollout failed: ") + text, LogLevel::ERROR);
      });
      return;
    }
    post([app, button, outcomes = std::move(outcomes), servers = std::move(servers), install] {
      app->busy().end(button);
      for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const auto& outcome = outcomes[i];
        app->log(outcome_line(outcome), outcome.ok() ? LogLevel::SUCCESS : LogLevel::WARNING,
                 QString::fromStdString(outcome.hostname));
        SourceServer* kept = app->servers.find(outcome.uid);
        if (kept == nullptr) continue;
        if (install) {
          kept->run = servers[i].run;
        } else {
          kept->run.edit().status_detail = outcome.ok() ? "agent prerequisites met" : "agent check failed";
        }
        app->tab_plan->update_row(*kept);
      }
    });
  });
}

}  // namespace varnmoor::gui
