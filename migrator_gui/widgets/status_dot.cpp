/*
 * Shows a state as a coloured dot beside a caption. set() maps the state word to a colour and
 * passes it to the nested dot widget, which stores it and repaints itself; color() reads the same
 * stored value back.
 */
#include "widgets/status_dot.h"

#include <QHBoxLayout>
#include <QPainter>

#include "constants.h"
#include "style_sheet.h"

namespace varnmoor::gui {

// 14 x 14 drawing area; nothing drawn until a colour is set.
class StatusDot::Dot : public QWidget {
 public:
  explicit Dot(QWidget* parent) : QWidget(parent) {
    setFixedSize(14, 14);
    setFocusPolicy(Qt::NoFocus);
  }
  void set_color(const QColor& color) {
    color_ = color;
    // Schedules a repaint; without it the old colour would stay until something else redrew the
    // widget.
    update();
  }
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(PANEL));
    // A default-constructed QColor is invalid, so before the first set_color() only the background
    // is filled.
    if (!color_.isValid()) return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(color_);
    painter.setBrush(color_);
    painter.drawEllipse(QRect(2, 2, 10, 10));
  }

 private:
  QColor color_;
};

StatusDot::StatusDot(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  dot_ = new Dot(this);
  caption_ = new QLabel(QStringLiteral("Not connected"), this);
  set_role(caption_, "card");
  row->addWidget(dot_);
  row->addWidget(caption_);
}

void StatusDot::set(const QString& state, const QString& message) {
  // The starting value covers an unknown or empty state, as no branch below then replaces it.
  const char* color = MUTED;
  if (state == QLatin1String("ok")) color = OK_GREEN;
  else if (state == QLatin1String("warn")) color = WARN_AMBER;
  else if (state == QLatin1String("err")) color = ERR_RED;
  dot_->set_color(QColor(color));
  caption_->setText(message);
}

QColor StatusDot::color() const { return dot_->color(); }

}  // namespace varnmoor::gui
