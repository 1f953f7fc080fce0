/*
 * Shows a text in its own window and keeps a separate copy of it, which is what the copy button
 * puts on the clipboard.
 */
#include "dialogs/text_viewer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>

#include "constants.h"
#include "dialogs/button_row.h"
#include "style_sheet.h"
#include "widgets/accessible_names.h"

namespace varnmoor::gui {

TextViewer::TextViewer(QWidget* parent, const QString& title, const QString& text)
    : QDialog(parent), top(this), text_(text) {
  setWindowTitle(title);
  setModal(false);
  // Qt deletes the viewer when it closes, so it must be created with new, and a pointer to it must
  // not be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(760, 380);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(4);
  view = new QPlainTextEdit(text, this);
  use_mono_font(view);
  name_control(view, title);
  // Long lines scroll sideways and keep their columns.
  view->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(view, 1);
  ButtonRow row = make_button_row(this, QStringLiteral("Copy to clipboard"), QStringLiteral("Close"));
  btn_copy = row.accept;
  btn_close = row.cancel;
  connect(btn_copy, &QPushButton::clicked, this, &TextViewer::copy_to_clipboard);
  layout->addLayout(row.layout);
}

void TextViewer::copy_to_clipboard() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text_);
}

}  // namespace varnmoor::gui
