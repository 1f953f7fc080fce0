#include "widgets/clickable_frame.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>

#include "widgets/accessible_names.h"

namespace varnmoor::gui {

namespace {

class ClickFilter : public QObject {
 public:
  ClickFilter(QObject* parent, std::function<void()> on_click) : QObject(parent), on_click_(std::move(on_click)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      on_click_();
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        on_click_();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> on_click_;
};

}  // namespace

void make_clickable(QFrame* frame, const QString& name, std::function<void()> on_click) {
  frame->setFocusPolicy(Qt::StrongFocus);
  frame->setCursor(Qt::PointingHandCursor);
  frame->setToolTip(name);
  name_control(frame, name);
  frame->installEventFilter(new ClickFilter(frame, std::move(on_click)));
}

}  // namespace varnmoor::gui
