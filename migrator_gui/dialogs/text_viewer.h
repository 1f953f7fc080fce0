// A non-modal window showing a text in the fixed-width font, with a copy button.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

namespace varnmoor::gui {

class TextViewer : public QDialog {
  Q_OBJECT
 public:
  TextViewer(QWidget* parent, const QString& title, const QString& text);

  // Puts the text the viewer was given on the clipboard (not what was typed since).
  void copy_to_clipboard();

  QDialog* top;
  QPlainTextEdit* view;
  QPushButton* btn_copy;
  QPushButton* btn_close;

 private:
  QString text_;
};

}  // namespace varnmoor::gui
