// The modal form that adds or edits one source server.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <optional>

#include "models/source_server.h"
#include "widgets/labeled_entry.h"
#include "widgets/network_fields.h"

namespace varnmoor::gui {

class Prompter;

class ServerDialog : public QDialog {
  Q_OBJECT
 public:
  // Editing when `server` is given; a new server otherwise. Input errors are
  // reported through `prompts`.
  ServerDialog(QWidget* parent, Prompter& prompts, const QString& title,
               const std::optional<SourceServer>& server = std::nullopt);

  void browse_image();
  void on_type_change();
  // Builds `result` from the fields and closes; keeps the dialog open on bad input.
  void save();

  std::optional<SourceServer> result;
  QDialog* top;
  LabeledEntry* f_host;
  LabeledEntry* f_ip;
  LabeledEntry* f_os;
  LabeledEntry* f_osv;
  LabeledEntry* f_cpu;
  LabeledEntry* f_ram;
  LabeledEntry* f_app;
  LabeledEntry* f_env;
  QComboBox* cmb_type;
  QComboBox* cmb_hyp;
  QLineEdit* f_disks;
  QComboBox* cmb_method;
  QSpinBox* f_wave;
  QSpinBox* f_prio;
  QLineEdit* f_image;
  QLineEdit* f_user;
  QLineEdit* f_port;
  QPlainTextEdit* f_notes;
  NetworkFields* f_network;  // the server's own subnet and security groups
  QPushButton* btn_browse;
  QPushButton* btn_save;
  QPushButton* btn_cancel;

 private:
  void fill(const SourceServer& server);
  Prompter& prompts_;
  // Keys of the edited record that this version does not know (a file from a
  // newer one): the form cannot show them, so the record it builds keeps them.
  Json unknown_keys_;
};

// "name=size[,mount]" joined by ";" - the disks field's text of a server.
QString disks_text(const SourceServer& server);

}  // namespace varnmoor::gui
