// "Check agents" and "Install agents" on the Plan tab's toolbar: the
// replication agent's prerequisite check and its install on the selected MGN
// servers, over SSH/WinRM on the live account (simulated hosts otherwise).
//
// The work runs on a background thread; each host's result comes back to the
// window thread, goes into the log and into the server's record (its row is
// redrawn). Installing asks first, and the question defaults to No. Logins are
// asked for each time on the live account and never kept in the project.
#pragma once

#include <QObject>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "agent_rollout/rollout.h"

class QHBoxLayout;

namespace varnmoor::gui {

class MigrationApp;

// Asks for the host logins (a dialog); false when the operator cancels.
bool ask_agent_logins(MigrationApp& app, agent_rollout::HostLogins& logins);
// The rollout for the window's account: simulated hosts (failing with
// `failure_rate`), or SSH/WinRM with logins asked for; null when cancelled.
std::shared_ptr<agent_rollout::AgentRollout> agent_rollout_for(MigrationApp& app, std::shared_ptr<Provider> provider,
                                                               double failure_rate);

class AgentButtons : public QObject {
  Q_OBJECT
 public:
  AgentButtons(MigrationApp& app, QWidget* parent, QHBoxLayout* toolbar);

  void on_check_agents();
  void on_install_agents();

  QPushButton* btn_check_agents;
  QPushButton* btn_install_agents;

 private:
  // The selected MGN servers' uids; empty (the operator told why) when there are none.
  std::vector<std::string> selected_mgn_servers() const;
  void start(bool install);

  MigrationApp& app_;
};

}  // namespace varnmoor::gui
