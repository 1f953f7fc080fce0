#include "widgets/labeled_entry.h"

#include <QHBoxLayout>
#include <algorithm>

#include "constants.h"

namespace varnmoor::gui {

LabeledEntry::LabeledEntry(QWidget* parent, const QString& label, int width, const QString& show, const QString& text)
    : QWidget(parent), maskable_(!show.isEmpty()) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  label_text = new QLabel(label, this);
  label_text->setMinimumWidth(char_width(label_text->font(), std::max<int>(14, label.size() + 1)));
  label_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  entry = new QLineEdit(text, this);
  entry->setMinimumWidth(char_width(entry->font(), width));
  if (maskable_) entry->setEchoMode(QLineEdit::Password);
  label_text->setBuddy(entry);
  row->addWidget(label_text);
  row->addWidget(entry, 1);
}

QString LabeledEntry::get() const { return entry->text().trimmed(); }

void LabeledEntry::set(const QString& value) { entry->setText(value); }

void LabeledEntry::set_masked(bool masked) {
  if (maskable_) entry->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

}  // namespace varnmoor::gui
