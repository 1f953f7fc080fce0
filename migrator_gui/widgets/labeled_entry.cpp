#include "widgets/labeled_entry.h"

#include <QHBoxLayout>
#include <algorithm>

#include "constants.h"
#include "widgets/accessible_names.h"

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
  if (maskable_) {
    entry->setEchoMode(QLineEdit::Password);
    // The mask character is a style hint; without this the style's own (often U+25CF) shows.
    entry->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: %1; }").arg(show.at(0).unicode()));
  }
  name_by_caption(label_text, entry);
  row->addWidget(label_text);
  row->addWidget(entry, 1);
}

QString LabeledEntry::get() const { return entry->text().trimmed(); }

void LabeledEntry::set(const QString& value) { entry->setText(value); }

void LabeledEntry::set_masked(bool masked) {
  if (maskable_) entry->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

void align_captions(const std::vector<LabeledEntry*>& column) {
  int widest = 0;
  for (const LabeledEntry* field : column) {
    widest = std::max({widest, field->label_text->minimumWidth(), field->label_text->sizeHint().width()});
  }
  for (LabeledEntry* field : column) field->label_text->setMinimumWidth(widest);
}

}  // namespace varnmoor::gui
