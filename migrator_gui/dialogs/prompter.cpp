#include "dialogs/prompter.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

#include "constants.h"

namespace varnmoor::gui {

void Prompter::message(QWidget* parent, MessageKind kind, const QString& text) {
  switch (kind) {
    case MessageKind::Info:
      QMessageBox::information(parent, APP_NAME, text);
      break;
    case MessageKind::Warning:
      QMessageBox::warning(parent, APP_NAME, text);
      break;
    case MessageKind::Error:
      QMessageBox::critical(parent, APP_NAME, text);
      break;
  }
}

bool Prompter::ask_yes_no(QWidget* parent, const QString& text) {
  return QMessageBox::question(parent, APP_NAME, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
         QMessageBox::Yes;
}

QString Prompter::open_file(QWidget* parent, const QString& filters) {
  return QFileDialog::getOpenFileName(parent, APP_NAME, {}, filters);
}

QString Prompter::save_file(QWidget* parent, const QString& suggested_name, const QString& filters,
                            const QString& default_suffix) {
  QFileDialog dialog(parent, APP_NAME, suggested_name, filters);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(default_suffix);
  dialog.selectFile(suggested_name);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

void Prompter::run_modal(QDialog& dialog) { dialog.exec(); }

}  // namespace varnmoor::gui
