// A caption and a one-line entry side by side, the form field of every tab and dialog.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <vector>

namespace varnmoor::gui {

class LabeledEntry : public QWidget {
  Q_OBJECT
 public:
  // `width` is the entry's width in characters; a non-empty `show` masks every
  // typed character with its first character (secrets use "•").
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

// Gives the captions of fields stacked in one column the width of the widest,
// so their entries start on one line.
void align_captions(const std::vector<LabeledEntry*>& column);

}  // namespace varnmoor::gui
