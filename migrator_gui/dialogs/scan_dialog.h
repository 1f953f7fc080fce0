// The modal "Live discovery scan" form: the hosts to probe and the login for the
// read-only probe. Pressing "Start scan" turns the form into scan targets and
// closes; the caller then reads `targets`, `concurrency` and `timeout` (empty
// targets: cancelled). Input errors are reported through the Prompter.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <vector>

#include "discovery/scan.h"
#include "widgets/labeled_entry.h"

namespace varnmoor::gui {

class Prompter;

class ScanDialog : public QDialog {
  Q_OBJECT
 public:
  ScanDialog(QWidget* parent, Prompter& prompts);

  // "Browse": a chosen file replaces the private-key field's text.
  void browse();
  // "Start scan": builds the targets and closes; stays open on bad input.
  void start();

  std::vector<ScanTarget> targets;
  int concurrency = DEFAULT_SCAN_CONCURRENCY;
  double timeout = DEFAULT_SCAN_TIMEOUT;

  QDialog* top;
  QPlainTextEdit* txt_hosts;
  LabeledEntry* f_user;
  LabeledEntry* f_pass;
  LabeledEntry* f_key;
  LabeledEntry* f_os;
  LabeledEntry* f_conc;
  LabeledEntry* f_timeout;
  LabeledEntry* f_wave;
  QPushButton* btn_browse;
  QPushButton* btn_start;
  QPushButton* btn_cancel;
  QLabel* lbl_ssh_missing = nullptr;    // only when no SSH client is built in
  QLabel* lbl_winrm_missing = nullptr;  // only when no WinRM client is built in

 private:
  Prompter& prompts_;
};

// One target per line of `hosts` ("host" or "host:port"; blank lines and lines
// beginning with "#" skipped), each with the login, OS hint and wave of `login`.
std::vector<ScanTarget> targets_from_lines(const QString& hosts, const ScanTarget& login);

}  // namespace varnmoor::gui
