// A caption and a one-line entry side by side, the form field of every tab and dialog.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

namespace varnmoor::gui {

class LabeledEntry : public QWidget {
  Q_OBJECT
 public:
  // `width` is the entry's width in characters; a non-empty `show` masks every
  // typed character (secrets use "•").
  LabeledEntry(QWidget* parent, const QString& label, int width = 28, const QString& show = {},
               const QString& text = {});

  // The text with leading and trailing white space removed.
  QString get() const;
  void set(const QString& value);
  // Masks the entry (true) or shows its text in clear (false); only for masked fields.
  void set_masked(bool masked);

  QLabel* label_text;
  QLineEdit* entry;

 private:
  bool maskable_;
};

}  // namespace varnmoor::gui
