// The modal form of the Plan tab's "Set network": one subnet and one list of
// security groups for every selected server.
#pragma once

#include <QDialog>
#include <QPushButton>

#include "widgets/network_fields.h"

namespace varnmoor::gui {

class Prompter;

class NetworkDialog : public QDialog {
  Q_OBJECT
 public:
  // Filled from `first`, the first selected server. Input errors are reported through `prompts`.
  NetworkDialog(QWidget* parent, Prompter& prompts, int count, const SourceServer& first);

  // After OK: the fields as they were accepted; the caller applies them.
  bool accepted_fields = false;
  NetworkFields* fields;
  QPushButton* btn_ok;
  QPushButton* btn_cancel;

 private:
  void on_ok();
  Prompter& prompts_;
};

}  // namespace varnmoor::gui
