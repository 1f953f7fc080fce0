// A modal chooser with one editable combo box: the answer may be typed, not chosen.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <optional>

namespace varnmoor::gui {

class ComboDialog : public QDialog {
  Q_OBJECT
 public:
  ComboDialog(QWidget* parent, const QString& title, const QString& label, const QStringList& choices,
              const QString& initial = {});

  // The combo box's trimmed text after OK; absent after Cancel or close.
  std::optional<QString> result;
  QComboBox* cmb;
  QDialog* top;
  QPushButton* btn_ok;
  QPushButton* btn_cancel;

 private:
  void on_ok();
};

}  // namespace varnmoor::gui
