/*
 * Left clicks, the Space, Return and Enter keys and a screen reader's press all end in one
 * callback. make_clickable marks the frame with a property and gives it an event filter that holds
 * the callback. The accessibility factory recognises the mark and answers with a button interface,
 * whose press action sends the frame a mouse release that the same filter picks up.
 */
#include "widgets/clickable_frame.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>

#include "widgets/accessible_names.h"

namespace varnmoor::gui {

namespace {

constexpr const char* CLICKABLE = "varnmoor_clickable";

// What a screen reader reads of a clickable frame: a button it can press.
class FrameButton : public QAccessibleWidget {
 public:
  explicit FrameButton(QWidget* frame) : QAccessibleWidget(frame, QAccessible::Button) {}
  QStringList actionNames() const override { return QAccessibleWidget::actionNames() << pressAction(); }
  void doAction(const QString& action) override {
    if (action != pressAction()) return QAccessibleWidget::doAction(action);
    // No press event comes first, because the filter looks only at the release and its button.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget(), &release);
  }
};

QAccessibleInterface* frame_button_factory(const QString& class_name, QObject* object) {
  if (class_name != QLatin1String("QFrame") || !object || !object->property(CLICKABLE).toBool()) return nullptr;
  return new FrameButton(static_cast<QWidget*>(object));
}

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
  // The static's initialiser runs once, so the factory is registered a single time however many
  // frames are made clickable.
  static const bool factory_installed = [] {
    QAccessible::installFactory(frame_button_factory);
    return true;
  }();
  Q_UNUSED(factory_installed);
  // Set before name_control: Qt caches the first accessible interface a widget gets, and without
  // the mark the factory declines the frame.
  frame->setProperty(CLICKABLE, true);
  frame->setFocusPolicy(Qt::StrongFocus);
  frame->setCursor(Qt::PointingHandCursor);
  frame->setToolTip(name);
  name_control(frame, name);
  // The frame is the filter's parent, so filter and callback are destroyed with it.
  frame->installEventFilter(new ClickFilter(frame, std::move(on_click)));
}

}  // namespace varnmoor::gui
