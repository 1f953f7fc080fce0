#include "widgets/labeled_entry.h"

#include <QHBoxLayout>
#include <QProxyStyle>
#include <algorithm>

#include "constants.h"
#include "widgets/accessible_names.h"

namespace varnmoor::gui {

namespace {

// The mask character of a password entry is a hint of the widget's style, and
// the platform styles answer U+25CF; this style answers the field's own
// character and leaves everything else to the application's style.
class MaskCharacterStyle : public QProxyStyle {
 public:
  explicit MaskCharacterStyle(QChar mask) : mask_(mask) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* answer) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return mask_.unicode();
    return QProxyStyle::styleHint(hint, option, widget, answer);
  }

 private:
  QChar mask_;
};

// An entry that asks for `preferred` pixels and gives up to a third of them
// when the window is at its smallest, rather than being cut off.
class SizedEntry : public QLineEdit {
 public:
  SizedEntry(const QString& text, QWidget* parent, int preferred) : QLineEdit(text, parent), preferred_(preferred) {
    setMinimumWidth(preferred * 2 / 3);
  }
  QSize sizeHint() const override {
    QSize size = QLineEdit::sizeHint();
    size.setWidth(std::max(size.width(), preferred_));
    return size;
  }

 private:
  int preferred_;
};

}  // namespace

LabeledEntry::LabeledEntry(QWidget* parent, const QString& label, int width, const QString& show, const QString& text)
    : QWidget(parent), maskable_(!show.isEmpty()) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  label_text = new QLabel(label, this);
  label_text->setMinimumWidth(char_width(label_text->font(), std::max<int>(14, label.size() + 1)));
  label_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  entry = new SizedEntry(text, this, char_width(font(), width));
  if (maskable_) {
    entry->setEchoMode(QLineEdit::Password);
    auto* style = new MaskCharacterStyle(show.at(0));
    style->setParent(entry);
    entry->setStyle(style);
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
