// A modal form of captioned one-line entries with OK and Cancel.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "widgets/labeled_entry.h"

namespace varnmoor::gui {

class SimpleInputDialog : public QDialog {
  Q_OBJECT
 public:
  // One entry per (caption, default text) pair, in order.
  SimpleInputDialog(QWidget* parent, const QString& title, const std::vector<std::pair<QString, QString>>& fields);

  // The trimmed texts in field order after OK; absent after Cancel or close.
  std::optional<QStringList> result;
  std::vector<LabeledEntry*> vars;
  QDialog* top;
  QPushButton* btn_ok;
  QPushButton* btn_cancel;

 private:
  void on_ok();
};

}  // namespace varnmoor::gui
