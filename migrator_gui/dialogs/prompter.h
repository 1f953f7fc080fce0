// The one seam through which the window asks the operator anything: message
// boxes, yes/no questions, file dialogs and modal dialogs.
//
// The window owns one Prompter; the default shows real Qt dialogs titled with
// the program's name. Tests install a subclass that answers from a script and
// records what was shown, so no test ever waits on a real modal loop.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QDialog;
class QMessageBox;
class QWidget;

namespace varnmoor::gui {

enum class MessageKind { Info, Warning, Error };

class Prompter {
 public:
  virtual ~Prompter() = default;

  virtual void message(QWidget* parent, MessageKind kind, const QString& text);
  // A harmless yes/no question: Enter says yes.
  virtual bool ask_yes_no(QWidget* parent, const QString& text);
  // A yes/no question whose default button is No, for every answer that costs
  // money or removes data: Enter alone never says yes.
  virtual bool ask_yes_no_default_no(QWidget* parent, const QString& text);
  // An existing file to open; empty when cancelled. `title` says what the file
  // is for ("Import inventory CSV"); `filters` in Qt form
  // ("CSV files (*.csv);;All files (*.*)").
  virtual QString open_file(QWidget* parent, const QString& title, const QString& filters);
  // One or more existing files to open together (the sheets of one export);
  // empty when cancelled.
  virtual QStringList open_files(QWidget* parent, const QString& title, const QString& filters);
  // A file to write; empty when cancelled. `default_suffix` without its dot.
  virtual QString save_file(QWidget* parent, const QString& title, const QString& suggested_name,
                            const QString& filters, const QString& default_suffix);
  // Runs a modal dialog until it closes (QDialog::exec by default).
  virtual void run_modal(QDialog& dialog);

  void info(QWidget* parent, const QString& text) { message(parent, MessageKind::Info, text); }
  void warning(QWidget* parent, const QString& text) { message(parent, MessageKind::Warning, text); }
  void error(QWidget* parent, const QString& text) { message(parent, MessageKind::Error, text); }
};

// The question box the default prompter shows: titled with the program's name,
// buttons Yes and No, `default_yes` choosing which one Enter presses.
std::unique_ptr<QMessageBox> question_box(QWidget* parent, const QString& text, bool default_yes);

}  // namespace varnmoor::gui
