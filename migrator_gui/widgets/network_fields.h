// The fields of a server's own launch network: its subnet and its security
// groups ("sg-1;sg-2", as the inventory CSV writes them). Left empty, the
// server launches into the project's target.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "models/source_server.h"
#include "widgets/labeled_entry.h"

namespace varnmoor::gui {

class NetworkFields : public QWidget {
  Q_OBJECT
 public:
  explicit NetworkFields(QWidget* parent);

  void fill(const SourceServer& server);
  // What is wrong with the texts ("... must begin with subnet-"), or absent when they can be applied.
  std::optional<QString> problem() const;
  // Sets the server's subnet and groups from the texts.
  void apply_to(SourceServer& server) const;

  LabeledEntry* f_subnet;
  LabeledEntry* f_groups;
};

}  // namespace varnmoor::gui
