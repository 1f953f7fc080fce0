#include "widgets/accessible_names.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace varnmoor::gui {

namespace {

// A combo box as a screen reader sees it: named by its caption, valued by its
// current text, with the list (and, when editable, the entry) as children and
// the press action opening or closing the list.
class NamedComboAccessible : public QAccessibleWidget {
 public:
  explicit NamedComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name && !combo()->accessibleName().isEmpty()) return combo()->accessibleName();
    if (kind == QAccessible::Value || kind == QAccessible::Name) return combo()->currentText();
    return QAccessibleWidget::text(kind);
  }

  int childCount() const override { return combo()->isEditable() && combo()->lineEdit() ? 2 : 1; }

  QAccessibleInterface* child(int index) const override {
    if (combo()->isEditable() && combo()->lineEdit()) {
      if (index == 0) return QAccessible::queryAccessibleInterface(combo()->lineEdit());
      --index;
    }
    return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0; i < childCount(); ++i) {
      if (this->child(i) == child) return i;
    }
    return -1;
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = combo()->view()->isVisible();
    state.editable = combo()->isEditable();
    return state;
  }

  QStringList actionNames() const override {
    return {QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()};
  }

  void doAction(const QString& action) override {
    if (action != QAccessibleActionInterface::showMenuAction() && action != QAccessibleActionInterface::pressAction())
      return;
    if (combo()->view()->isVisible()) combo()->hidePopup();
    else combo()->showPopup();
  }

  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* named_combo_factory(const QString&, QObject* object) {
  auto* combo = qobject_cast<QComboBox*>(object);
  if (combo && combo->property("named_by_caption").toBool()) return new NamedComboAccessible(combo);
  return nullptr;
}

void install_combo_factory_once() {
  static const bool installed = [] {
    QAccessible::installFactory(named_combo_factory);
    return true;
  }();
  (void)installed;
}

}  // namespace

QString caption_name(const QString& caption_text) {
  QString name = caption_text;
  name.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  name.remove(QLatin1Char('&'));
  name.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  name = name.trimmed();
  if (name.endsWith(QLatin1Char(':'))) name.chop(1);
  return name.trimmed();
}

void name_control(QWidget* control, const QString& name) {
  control->setAccessibleName(name);
  if (!qobject_cast<QComboBox*>(control)) return;
  install_combo_factory_once();
  control->setProperty("named_by_caption", true);
  // The combo box's own change events have usually created Qt's interface
  // already, and interfaces are cached: drop that one so the next query builds
  // the named one.
  QAccessibleInterface* current = QAccessible::queryAccessibleInterface(control);
  if (current && !dynamic_cast<NamedComboAccessible*>(current))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
}

void name_by_caption(QLabel* caption, QWidget* control) {
  caption->setBuddy(control);
  name_control(control, caption_name(caption->text()));
}

}  // namespace varnmoor::gui
