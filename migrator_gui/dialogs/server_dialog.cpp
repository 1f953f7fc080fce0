/*
 * Lets the operator add or edit one source server in a two-column form and turns the fields back
 * into a record. The constructor creates the controls with the defaults of a new server, and
 * fill() overwrites them when a record is given. Choosing a server type adjusts the hypervisor and
 * method through on_type_change(). save() checks the fields one after another, stops at the first
 * problem with a warning and leaves the form open; otherwise it builds a fresh record, stores it
 * in `result` and closes.
 */
#include "dialogs/server_dialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "constants.h"
#include "dialogs/button_row.h"
#include "dialogs/prompter.h"
#include "inventory/inventory_csv.h"
#include "sizing/sizing.h"
#include "util/number_format.h"
#include "widgets/accessible_names.h"

namespace varnmoor::gui {

namespace {

const QStringList HYPERVISORS = {"VMware vSphere/ESXi", "Microsoft Hyper-V", "Nutanix AHV", "Xen/XenServer",
                                 "KVM/QEMU",            "VirtualBox",        "Other / Unknown"};
const QString OTHER_HYPERVISOR = QStringLiteral("Other / Unknown");

QComboBox* read_only_combo(QWidget* parent, const QStringList& choices, int width_chars) {
  auto* combo = new QComboBox(parent);
  combo->addItems(choices);
  combo->setMinimumWidth(char_width(combo->font(), width_chars));
  return combo;
}

// Shared by wave and priority. QSpinBox clamps setValue() to the range, so a stored value outside
// 1 to 99 is shown as the nearest limit.
QSpinBox* spin(QWidget* parent, int value) {
  auto* box = new QSpinBox(parent);
  box->setRange(1, 99);
  box->setValue(value);
  box->setMinimumWidth(char_width(box->font(), 5));
  return box;
}

// A whole number from `text`; `fallback` when empty; absent when it does not parse.
std::optional<int> whole_or(const QString& text, int fallback) {
  if (text.trimmed().isEmpty()) return fallback;
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

// save() reads this text back through inventory::parse_disks(), so the two must agree on the
// separators. A boot disk mounted at / and a data disk without a mount give the form
// "boot=200,/;data=500".
QString disks_text(const SourceServer& server) {
  QStringList parts;
  for (const DiskSpec& disk : server.disks) {
    QString part = qs(disk.name) + QLatin1Char('=') + qs(format_general(disk.size_gb));
    if (!disk.mount.empty()) part += QLatin1Char(',') + qs(disk.mount);
    parts << part;
  }
  return parts.join(QLatin1Char(';'));
}

ServerDialog::ServerDialog(QWidget* parent, Prompter& prompts, const QString& title,
                           const std::optional<SourceServer>& server)
    : QDialog(parent), top(this), prompts_(prompts) {
  setWindowTitle(title);
  setModal(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(14, 12, 14, 12);
  auto* columns = new QHBoxLayout();
  columns->setSpacing(18);

  auto* left = new QVBoxLayout();
  left->setSpacing(6);
  f_host = new LabeledEntry(this, QStringLiteral("Hostname"), 24);
  f_ip = new LabeledEntry(this, QStringLiteral("IP address"), 24);
  f_os = new LabeledEntry(this, QStringLiteral("OS name"), 24, {}, QStringLiteral("Ubuntu Server"));
  f_osv = new LabeledEntry(this, QStringLiteral("OS version"), 24, {}, QStringLiteral("22.04"));
  f_cpu = new LabeledEntry(this, QStringLiteral("vCPUs"), 24, {}, QStringLiteral("4"));
  f_ram = new LabeledEntry(this, QStringLiteral("RAM (GiB)"), 24, {}, QStringLiteral("16"));
  f_app = new LabeledEntry(this, QStringLiteral("Application"), 24);
  f_env = new LabeledEntry(this, QStringLiteral("Environment"), 24, {}, QStringLiteral("production"));
  for (LabeledEntry* field : {f_host, f_ip, f_os, f_osv, f_cpu, f_ram, f_app, f_env}) left->addWidget(field);
  left->addStretch(1);

  auto* right = new QGridLayout();
  right->setVerticalSpacing(6);
  right->setHorizontalSpacing(6);
  int row = 0;
  // Each caption names the first control of its row.
  const auto add_row = [&](const QString& caption_text, QLayout* content, bool top_aligned = false) {
    auto* caption = new QLabel(caption_text, this);
    caption->setMinimumWidth(char_width(caption->font(), 16));
    // Reads the first item of the row, so `content` must already hold a widget at index 0 when
    // add_row() is called; single() sees to that.
    name_by_caption(caption, content->itemAt(0)->widget());
    right->addWidget(caption, row, 0, top_aligned ? Qt::AlignTop | Qt::AlignLeft : Qt::AlignVCenter | Qt::AlignLeft);
    right->addLayout(content, row, 1);
    ++row;
  };
  // The trailing stretch keeps the control at the left at its own width. A second control
  // therefore has to be inserted at index 1, between the first control and the stretch, as the
  // wave, image and SSH rows do; addWidget() would push it to the far right.
  const auto single = [](QWidget* widget) {
    auto* box = new QHBoxLayout();
    box->setSpacing(6);
    box->addWidget(widget);
    box->addStretch(1);
    return box;
  };
  cmb_type = read_only_combo(this, {"Physical", "Virtual"}, 14);
  cmb_type->setCurrentText(QStringLiteral("Virtual"));
  cmb_hyp = read_only_combo(this, HYPERVISORS, 24);
  f_disks = new QLineEdit(QStringLiteral("boot=200,/"), this);
  f_disks->setMinimumWidth(char_width(f_disks->font(), 26));
  cmb_method = read_only_combo(this, {"MGN", "VMIE", "EC2"}, 14);
  f_wave = spin(this, 1);
  f_prio = spin(this, 5);
  f_image = new QLineEdit(this);
  f_image->setMinimumWidth(char_width(f_image->font(), 26));
  btn_browse = new QPushButton(QStringLiteral("Browse"), this);
  // Push buttons in a QDialog are auto-default unless told otherwise. With that off, Enter does
  // not open the file chooser in place of pressing the Save button.
  btn_browse->setAutoDefault(false);
  btn_browse->setMinimumWidth(char_width(btn_browse->font(), 8));
  f_user = new QLineEdit(this);
  f_user->setMinimumWidth(char_width(f_user->font(), 12));
  f_port = new QLineEdit(QStringLiteral("22"), this);
  f_port->setMaximumWidth(char_width(f_port->font(), 8));
  f_notes = new QPlainTextEdit(this);
  f_notes->setFont(sans_font());
  // Room for three lines of text plus 12 pixels for frame and margins: a line spacing of 15 gives
  // 15 * 3 + 12 = 57 pixels.
  f_notes->setFixedSize(char_width(f_notes->font(), 26), QFontMetrics(f_notes->font()).lineSpacing() * 3 + 12);
  // Tab moves on to the next control, as in the one-line fields, instead of typing a tab character
  // into the notes.
  f_notes->setTabChangesFocus(true);

  add_row(QStringLiteral("Server type"), single(cmb_type));
  add_row(QStringLiteral("Hypervisor"), single(cmb_hyp));
  add_row(QStringLiteral("Disks (name=size;...)"), single(f_disks));
  add_row(QStringLiteral("Method"), single(cmb_method));
  auto* wave_row = single(f_wave);
  wave_row->insertWidget(1, f_prio);
  add_row(QStringLiteral("Wave / priority"), wave_row);
  auto* image_row = single(f_image);
  image_row->insertWidget(1, btn_browse);
  add_row(QStringLiteral("Disk image (VMIE)"), image_row);
  auto* ssh_row = single(f_user);
  ssh_row->insertWidget(1, f_port);
  add_row(QStringLiteral("SSH user / port"), ssh_row);
  f_network = new NetworkFields(this);
  add_row(QStringLiteral("Launch network"), single(f_network), true);
  add_row(QStringLiteral("Notes"), single(f_notes), true);
  // Rows of two controls: each control gets its own half of the caption.
  name_control(f_wave, QStringLiteral("Wave"));
  name_control(f_prio, QStringLiteral("Priority"));
  name_control(f_user, QStringLiteral("SSH user"));
  name_control(f_port, QStringLiteral("SSH port"));
  // add_row() has left `row` one past the last row: nine rows use 0 to 8, so the empty row 9 takes
  // the spare height and the filled rows stay together at the top.
  right->setRowStretch(row, 1);

  columns->addLayout(left);
  columns->addLayout(right);
  outer->addLayout(columns);
  outer->addSpacing(14);
  ButtonRow buttons = make_button_row(this, QStringLiteral("Save"), QStringLiteral("Cancel"), true);
  btn_save = buttons.accept;
  btn_cancel = buttons.cancel;
  outer->addLayout(buttons.layout);
  // The dialog keeps the size its contents ask for and cannot be resized by hand.
  outer->setSizeConstraint(QLayout::SetFixedSize);

  connect(btn_save, &QPushButton::clicked, this, &ServerDialog::save);
  connect(btn_browse, &QPushButton::clicked, this, &ServerDialog::browse_image);
  // `activated` reports a choice made by the user, not a setCurrentText() call. fill() can
  // therefore set the type without on_type_change() replacing the hypervisor and method of the
  // record.
  connect(cmb_type, &QComboBox::activated, this, &ServerDialog::on_type_change);
  if (server) fill(*server);
  cmb_hyp->setEnabled(true);
}

void ServerDialog::fill(const SourceServer& server) {
  f_host->set(qs(server.hostname));
  f_ip->set(qs(server.ip_address));
  f_os->set(qs(server.os_name));
  f_osv->set(qs(server.os_version));
  f_cpu->set(QString::number(server.cpus));
  f_ram->set(qs(format_real(server.ram_gb)));
  f_app->set(qs(server.app_name));
  f_env->set(qs(server.environment));
  cmb_type->setCurrentText(server.server_type == ServerType::PHYSICAL ? QStringLiteral("Physical")
                                                                     : QStringLiteral("Virtual"));
  const QString hypervisor = qs(server.hypervisor);
  cmb_hyp->setCurrentIndex(HYPERVISORS.contains(hypervisor) ? HYPERVISORS.indexOf(hypervisor) : 0);
  f_disks->setText(disks_text(server));
  cmb_method->setCurrentText(qs(to_string(server.method)));
  f_wave->setValue(server.wave);
  f_prio->setValue(server.priority);
  f_image->setText(qs(server.image_path));
  f_user->setText(qs(server.ssh_user));
  f_port->setText(QString::number(server.ssh_port));
  f_notes->setPlainText(qs(server.notes));
  f_network->fill(server);
  unknown_keys_ = server.unknown_keys;
}

void ServerDialog::browse_image() {
  const QString path = prompts_.open_file(
      this, QStringLiteral("Choose disk image"),
      QStringLiteral("Disk images (*.ova *.vhd *.vhdx *.vmdk *.raw *.img);;All files (*.*)"));
  if (!path.isEmpty()) f_image->setText(path);
}

// Physical fixes the hypervisor to the "Other / Unknown" entry and moves a VMIE choice to MGN,
// because save() refuses that pair. Going back to Virtual only unlocks the hypervisor; the earlier
// hypervisor and method are not restored.
void ServerDialog::on_type_change() {
  if (cmb_type->currentText() == QLatin1String("Physical")) {
    cmb_hyp->setCurrentText(OTHER_HYPERVISOR);
    cmb_hyp->setEnabled(false);
    if (cmb_method->currentText() == QLatin1String("VMIE")) cmb_method->setCurrentText(QStringLiteral("MGN"));
  } else {
    cmb_hyp->setEnabled(true);
  }
}

void ServerDialog::save() {
  const std::vector<DiskSpec> disks = inventory::parse_disks(ss(f_disks->text().trimmed()), 0.0);
  bool cpu_ok = true;
  bool ram_ok = true;
  // An empty field means 0 and passes the check, since the flags start out true and no parse takes
  // place. vCPUs must be whole while RAM may have a fraction: "4.5" is refused for the first and
  // accepted for the second.
  const int cpus = f_cpu->get().isEmpty() ? 0 : f_cpu->get().toInt(&cpu_ok);
  const double ram = f_ram->get().isEmpty() ? 0.0 : f_ram->get().toDouble(&ram_ok);
  if (!cpu_ok || !ram_ok) {
    prompts_.warning(this, QStringLiteral("vCPUs and RAM must be numbers."));
    return;
  }
  if (f_host->get().isEmpty()) {
    prompts_.warning(this, QStringLiteral("A hostname is required."));
    return;
  }
  // Checked again although on_type_change() already moves VMIE to MGN: that runs only when the
  // type is chosen, so the operator can still pick VMIE afterwards.
  const bool physical = cmb_type->currentText() == QLatin1String("Physical");
  if (physical && cmb_method->currentText() == QLatin1String("VMIE")) {
    prompts_.warning(this, QStringLiteral("Physical servers cannot be exported as a disk image.\n"
                                          "Use MGN or rebuild-as-new."));
    return;
  }
  // Blank fields fall back to the values a new form starts with: wave 1, priority 5 and port 22.
  // Text that is not a whole number leaves the optional empty and is refused below.
  const std::optional<int> wave = whole_or(f_wave->text(), 1);
  const std::optional<int> priority = whole_or(f_prio->text(), 5);
  const std::optional<int> port = whole_or(f_port->text(), 22);
  if (!wave || !priority || !port) {
    prompts_.warning(this, QStringLiteral("Wave, priority and SSH port must be whole numbers."));
    return;
  }
  if (const auto problem = f_network->problem()) {
    prompts_.warning(this, *problem);
    return;
  }

  // Starts from a default record, not from a copy of the edited one. Whatever the form does not
  // set, such as the migration state, has its default value in `result`, so a caller replacing an
  // existing server must account for that. A new form field needs a line here as well as one in
  // fill().
  SourceServer server;
  server.hostname = ss(f_host->get());
  server.ip_address = ss(f_ip->get());
  server.server_type = physical ? ServerType::PHYSICAL : ServerType::VIRTUAL;
  server.hypervisor = ss(cmb_hyp->currentText());
  server.os_name = f_os->get().isEmpty() ? "Unknown" : ss(f_os->get());
  server.os_version = ss(f_osv->get());
  server.cpus = cpus;
  server.ram_gb = ram;
  server.disks = disks;
  server.notes = ss(f_notes->toPlainText().trimmed());
  server.wave = *wave;
  server.priority = *priority;
  server.method = coerce_text(ss(cmb_method->currentText()), MigrationMethod::MGN);
  server.app_name = ss(f_app->get());
  server.environment = ss(f_env->get());
  server.image_path = ss(f_image->text().trimmed());
  // The format is the text after the last dot, in upper case: "/exports/web01.vmdk" gives "VMDK".
  // A file name without a dot gives an empty format, as does an empty path.
  const QString suffix = QFileInfo(qs(server.image_path)).suffix();
  server.image_format = server.image_path.empty() ? "" : ss(suffix.toUpper());
  server.ssh_user = ss(f_user->text().trimmed());
  server.ssh_port = *port;
  // Worked out anew from the vCPUs and RAM on each save; the instance type the edited record had
  // is not carried over.
  server.target_instance_type = sizing::right_size(server.cpus, server.ram_gb);
  f_network->apply_to(server);
  server.unknown_keys = unknown_keys_;
  // Set only after all checks have passed, so a `result` that is present means the form was saved.
  // The move comes last because `server` must not be read after it.
  result = std::move(server);
  accept();
}

}  // namespace varnmoor::gui
