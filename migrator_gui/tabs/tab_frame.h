// Small layout helpers shared by the tabs.
#pragma once

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace varnmoor::gui {

// The tab's outer column with 14 px side and 12 px top/bottom margins.
QVBoxLayout* tab_column(QWidget* tab);
// A framed group with the given title (blanks kept).
QGroupBox* framed_group(QWidget* parent, const QString& title);
// A push button added to `row`; accent buttons get the orange style.
QPushButton* add_button(QWidget* parent, QHBoxLayout* row, const QString& text, bool accent = false);
// A caption in one of the style roles ("card", "sub", "section") or plain when empty.
QLabel* caption(QWidget* parent, const QString& text, const char* role = nullptr);

}  // namespace varnmoor::gui
