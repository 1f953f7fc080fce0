// The run option "Install agents over SSH/WinRM" (off by default): when the
// operator ticks it, a run pushes the replication agent onto each MGN server's
// host instead of logging the command. On the live account the host logins are
// asked for as the run starts; they live only in the run's memory.
#pragma once

#include <QBoxLayout>
#include <QCheckBox>
#include <functional>
#include <memory>
#include <string>

#include "models/source_server.h"
#include "provider/provider.h"

namespace varnmoor::gui {

class MigrationApp;

using AgentPush = std::function<void(SourceServer&, const std::function<void(const std::string&)>&)>;

// The unticked box, added to `layout`.
QCheckBox* add_push_agents_box(QWidget* parent, QBoxLayout* layout);

// Fills `push` when the box is ticked (empty otherwise); false when the
// operator cancelled the login question, and the run must not start.
bool agent_push_for_run(MigrationApp& app, const std::shared_ptr<Provider>& provider, AgentPush& push);

}  // namespace varnmoor::gui
