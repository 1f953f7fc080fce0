/*
 * Turns a small form into the list of hosts for a read-only discovery scan. The constructor lays
 * out the host box, the login fields and any notes about absent client libraries. start() then
 * reads the fields, parses the numbers and hands one login record to targets_from_lines(), which
 * copies it for each host line. The public results are written only after the checks have passed,
 * just before the dialog accepts, so a rejected form leaves them as they were.
 */
#include "dialogs/scan_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

#include "constants.h"
#include "dialogs/button_row.h"
#include "dialogs/prompter.h"
#include "style_sheet.h"
#include "widgets/accessible_names.h"

namespace varnmoor::gui {

namespace {

const QString HOSTS_CAPTION = QStringLiteral("Hosts (one per line: IP or hostname, optional :port)");
const QString INITIAL_HOSTS = QStringLiteral("10.20.1.11\n10.20.1.21\n10.20.1.31:5985");
const QString ABOUT_TEXT = QStringLiteral(
    "Discovery runs a read-only probe over SSH (Linux) or WinRM (Windows). It collects hostname, OS, CPU,\n"
    "RAM, disks and the hypervisor. Hosts on port 5985/5986 are treated as WinRM. Requires network\n"
    "reachability from this machine and a user that can read /proc, lsblk and dmidecode.");
const QString NUMBERS_WARNING = QStringLiteral("Concurrency, timeout and wave must be numbers.");
const QString NO_HOSTS_WARNING = QStringLiteral("Enter at least one host.");

// A whole number from trimmed `text`; `fallback` when empty; absent when it does not parse.
std::optional<int> whole_or(const QString& text, int fallback) {
  // Text of blanks alone counts as empty, so clearing a field means "use the default" and is not
  // an error.
  if (text.trimmed().isEmpty()) return fallback;
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  // toInt() also fails on fractions and on values outside the int range, so "8.5" and "3000000000"
  // both come back absent.
  return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<double> decimal_or(const QString& text, double fallback) {
  if (text.trimmed().isEmpty()) return fallback;
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// The role selects the label's look through set_role(); the text stays in the top left corner when
// the label gets more room than it needs.
QLabel* caption(QWidget* parent, const QString& text, const char* role) {
  auto* label = new QLabel(text, parent);
  set_role(label, role);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// A caption telling that a client library is missing, in `colour`.
QLabel* missing_client_caption(QWidget* parent, const QString& text, const char* colour) {
  QLabel* label = caption(parent, text, "card");
  // A style sheet set on the label itself takes precedence over those of its ancestors, so the
  // colour holds whatever the role asks for.
  label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
  label->setWordWrap(true);
  return label;
}

}  // namespace

// The text before the first colon is the host and the text after it the port. "web01:2222" gives
// port 2222; "web01", "web01:" and "web01:abc" all give port 22, since a port that does not parse
// is passed over without a message.
std::vector<ScanTarget> targets_from_lines(const QString& hosts, const ScanTarget& login) {
  std::vector<ScanTarget> found;
  for (const QString& raw : hosts.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    // Starting from a copy of the login carries over the user, password, key, hint and wave; host
    // and port are then set for this line, whatever the login held.
    ScanTarget target = login;
    target.host = ss(line.left(colon < 0 ? line.size() : colon).trimmed());
    target.port = 22;
    if (colon >= 0) {
      bool ok = false;
      const int port = line.mid(colon + 1).trimmed().toInt(&ok);
      if (ok) target.port = port;
    }
    found.push_back(std::move(target));
  }
  return found;
}

// The prompter is kept by reference and must outlive the dialog.
ScanDialog::ScanDialog(QWidget* parent, Prompter& prompts) : QDialog(parent), top(this), prompts_(prompts) {
  setWindowTitle(QStringLiteral("Live discovery scan"));
  setModal(true);
  setAutoFillBackground(true);
  // The QDialog selector limits the background to the dialog, so child controls keep their own.
  setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(QLatin1String(PANEL)));
  resize(620, 560);

  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(14, 12, 14, 12);
  frame->setSpacing(0);

  QLabel* hosts_caption = caption(this, HOSTS_CAPTION, "section");
  frame->addWidget(hosts_caption);
  frame->addSpacing(4);
  txt_hosts = new QPlainTextEdit(INITIAL_HOSTS, this);
  use_mono_font(txt_hosts);
  hosts_caption->setBuddy(txt_hosts);
  name_control(txt_hosts, QStringLiteral("Hosts"));
  // Tab moves on to the next field; without this it would type a tab character into the host list.
  txt_hosts->setTabChangesFocus(true);
  txt_hosts->setFixedHeight(QFontMetrics(txt_hosts->font()).lineSpacing() * 7 + 12);
  frame->addWidget(txt_hosts);
  frame->addSpacing(10);

  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(6);  // 3 px above and below each field
  f_user = new LabeledEntry(this, QStringLiteral("Username"), 16, {}, QStringLiteral("migration"));
  f_pass = new LabeledEntry(this, QStringLiteral("Password"), 16, QStringLiteral("•"));
  f_key = new LabeledEntry(this, QStringLiteral("Private key file"), 24);
  f_os = new LabeledEntry(this, QStringLiteral("OS hint (blank=auto)"), 16);
  f_conc = new LabeledEntry(this, QStringLiteral("Concurrency"), 16, {}, QStringLiteral("8"));
  f_timeout = new LabeledEntry(this, QStringLiteral("Timeout (seconds)"), 16, {}, QStringLiteral("12"));
  f_wave = new LabeledEntry(this, QStringLiteral("Assign to wave"), 16, {}, QStringLiteral("1"));
  btn_browse = new QPushButton(QStringLiteral("Browse"), this);
  // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could open the file
  // chooser instead of starting the scan.
  btn_browse->setAutoDefault(false);
  btn_browse->setMinimumWidth(char_width(btn_browse->font(), 8));
  auto* key_row = new QHBoxLayout();
  key_row->setSpacing(6);
  key_row->addWidget(f_key, 1);
  key_row->addWidget(btn_browse);
  // The two groups match the grid's two columns, so captions line up within a column; a field
  // moved to the other column should change group too.
  align_captions({f_user, f_key, f_os, f_timeout});
  align_captions({f_pass, f_conc, f_wave});
  grid->addWidget(f_user, 0, 0);
  grid->addWidget(f_pass, 0, 1);
  grid->addLayout(key_row, 1, 0, 1, 2);
  grid->addWidget(f_os, 2, 0);
  grid->addWidget(f_conc, 2, 1);
  grid->addWidget(f_timeout, 3, 0);
  grid->addWidget(f_wave, 3, 1);
  frame->addLayout(grid);

  frame->addSpacing(10);
  frame->addWidget(caption(this, ABOUT_TEXT, "sub"));
  // The label pointer stays null when the client is available, so test it before use; the same
  // goes for the WinRM label below.
  if (!HAVE_SSH_CLIENT) {
    frame->addSpacing(6);
    lbl_ssh_missing = missing_client_caption(
        this,
        qs(std::string(SSH_CLIENT_LIBRARY)) + QStringLiteral(" is NOT installed - SSH scanning will fail. Run: ") +
            qs(std::string(SSH_CLIENT_INSTALL)),
        ERR_RED);
    frame->addWidget(lbl_ssh_missing);
  }
  if (!HAVE_WINRM) {
    frame->addSpacing(2);
    lbl_winrm_missing = missing_client_caption(
        this,
        qs(std::string(WINRM_CLIENT_LIBRARY)) +
            QStringLiteral(" is not installed - Windows hosts will be probed over SSH instead."),
        WARN_AMBER);
    frame->addWidget(lbl_winrm_missing);
  }

  frame->addSpacing(12);
  ButtonRow buttons = make_button_row(this, QStringLiteral("Start scan"), QStringLiteral("Cancel"));
  btn_start = buttons.accept;
  btn_cancel = buttons.cancel;
  frame->addLayout(buttons.layout);
  frame->addStretch(1);

  // The click goes to start() and not straight to accept(), so that bad input can keep the dialog
  // open.
  connect(btn_start, &QPushButton::clicked, this, &ScanDialog::start);
  connect(btn_browse, &QPushButton::clicked, this, &ScanDialog::browse);
}

void ScanDialog::browse() {
  const QString path = prompts_.open_file(this, QStringLiteral("Choose private key file"), QString());
  // An empty path means that no file was chosen, so a key path typed earlier survives.
  if (!path.isEmpty()) f_key->set(path);
}

// Reads the whole form into locals first. Each failed check warns and returns with the dialog
// still open and the typed text untouched.
void ScanDialog::start() {
  ScanTarget login;
  login.username = f_user->get().isEmpty() ? std::string("root") : ss(f_user->get());
  login.password = ss(f_pass->get());
  login.key_file = ss(f_key->get());
  login.os_hint = ss(f_os->get().toLower());

  const auto wanted_concurrency = whole_or(f_conc->get(), DEFAULT_SCAN_CONCURRENCY);
  const auto wanted_timeout = decimal_or(f_timeout->get(), DEFAULT_SCAN_TIMEOUT);
  const auto wave = whole_or(f_wave->get(), 1);
  // All three numbers are parsed before the test because one message covers them all. A blank
  // field has already taken its default and passes.
  if (!wanted_concurrency || !wanted_timeout || !wave) {
    prompts_.warning(this, NUMBERS_WARNING);
    return;
  }
  // The wave must be in the login before the host lines are expanded, because each target is a
  // copy of it.
  login.wave = *wave;

  std::vector<ScanTarget> found = targets_from_lines(txt_hosts->toPlainText(), login);
  if (found.empty()) {
    prompts_.warning(this, NO_HOSTS_WARNING);
    return;
  }
  targets = std::move(found);
  // Zero or a negative number is raised to 1, so the scan gets at least one worker: "0" and "-3"
  // both give 1.
  concurrency = std::max(1, *wanted_concurrency);
  timeout = *wanted_timeout;
  accept();
}

}  // namespace varnmoor::gui
