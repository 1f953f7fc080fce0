#include "tabs/agent_push_choice.h"

#include "agent_rollout/rollout.h"
#include "app/migration_app.h"
#include "tabs/agent_buttons.h"
#include "tabs/connection_tab.h"
#include "tabs/plan_tab.h"

namespace varnmoor::gui {

QCheckBox* add_push_agents_box(QWidget* parent, QBoxLayout* layout) {
  auto* box = new QCheckBox(QStringLiteral("Install agents over SSH/WinRM"), parent);
  box->setObjectName(QStringLiteral("push_agents_var"));
  box->setChecked(false);  // the tool connects to no source host unless asked to
  layout->addWidget(box);
  return box;
}

bool agent_push_for_run(MigrationApp& app, const std::shared_ptr<Provider>& provider, AgentPush& push) {
  push = {};
  if (!app.tab_conn->push_agents_var->isChecked()) return true;
  const auto rollout = agent_rollout_for(app, provider, app.tab_plan->run_pace().failure_rate);
  if (!rollout) return false;
  push = agent_rollout::run_agent_push(rollout);
  return true;
}

}  // namespace varnmoor::gui
