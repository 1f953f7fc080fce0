/*
 * Shows the real Qt message boxes, questions and file choosers, each blocking in a modal loop
 * until the operator answers. Dismissing one gives the harmless answer: No for a question, an
 * empty path or list for a file.
 */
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

std::unique_ptr<QMessageBox> question_box(QWidget* parent, const QString& text, bool default_yes) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Question, APP_NAME, text, QMessageBox::Yes | QMessageBox::No,
                                           parent);
  box->setDefaultButton(default_yes ? QMessageBox::Yes : QMessageBox::No);
  // Escape and the close button answer No even when Yes is the default, so dismissing a question
  // never counts as consent.
  box->setEscapeButton(QMessageBox::No);
  return box;
}

bool Prompter::ask_yes_no(QWidget* parent, const QString& text) {
  return question_box(parent, text, true)->exec() == QMessageBox::Yes;
}

bool Prompter::ask_yes_no_default_no(QWidget* parent, const QString& text) {
  return question_box(parent, text, false)->exec() == QMessageBox::Yes;
}

QString Prompter::open_file(QWidget* parent, const QString& title, const QString& filters) {
  return QFileDialog::getOpenFileName(parent, title, {}, filters);
}

QStringList Prompter::open_files(QWidget* parent, const QString& title, const QString& filters) {
  return QFileDialog::getOpenFileNames(parent, title, {}, filters);
}

QString Prompter::save_file(QWidget* parent, const QString& title, const QString& suggested_name,
                            const QString& filters, const QString& default_suffix) {
  // A dialog object instead of the static getSaveFileName(), which takes no default suffix. With
  // suffix "csv", a typed "report" comes back as "report.csv".
  QFileDialog dialog(parent, title, suggested_name, filters);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(default_suffix);
  dialog.selectFile(suggested_name);
  // An accepted dialog without a selected file counts as cancelled too, so first() below never
  // runs on an empty list.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

void Prompter::run_modal(QDialog& dialog) { dialog.exec(); }

}  // namespace varnmoor::gui
