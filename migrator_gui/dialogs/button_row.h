// The accent-plus-Cancel button row shared by the window's dialogs.
#pragma once

#include <QHBoxLayout>
#include <QPushButton>
#include <QString>

class QDialog;

namespace varnmoor::gui {

struct ButtonRow {
  QHBoxLayout* layout;
  QPushButton* accept;  // the accent button, pressed by Enter
  QPushButton* cancel;  // closes the dialog without a result, as Escape does
};

// Builds the row; `centred` puts the buttons in the middle instead of at the left.
ButtonRow make_button_row(QDialog* dialog, const QString& accept_text, const QString& cancel_text = "Cancel",
                          bool centred = false);

}  // namespace varnmoor::gui
