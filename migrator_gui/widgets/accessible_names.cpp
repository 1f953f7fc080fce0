/*
 * Gives Qt's accessibility layer custom interfaces for combo boxes and for labels marked as a
 * status bar, and names controls after their captions. A factory registered with QAccessible picks
 * the interface by the object's type and, for labels, by a dynamic property; both interface
 * classes serve text queries through one read-only base that needs just the displayed string. Qt
 * caches an interface per object, so the functions that name a combo box or mark a label first
 * install the factory, then discard a cached interface of another class.
 */
#include "widgets/accessible_names.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

namespace varnmoor::gui {

namespace {

// The read-only Text interface of an object whose whole text is `shown()`: how
// AT-SPI clients read a value that is not a number.
class ShownText : public QAccessibleTextInterface {
 public:
  virtual QString shown() const = 0;

  QString text(int start, int end) const override {
    const QString all = shown();
    // A negative or too large `end` means the end of the text, and `start` is then clamped into
    // 0..end, so the length given to mid() cannot be negative. For "Move", text(2, -1) gives "ve"
    // and text(9, 3) gives an empty string.
    if (end < 0 || end > all.size()) end = static_cast<int>(all.size());
    start = std::clamp(start, 0, end);
    return all.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(shown().size()); }
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  // Reports the whole text as a single run without attributes, whatever offset is asked about.
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return {};
  }
};

// Every label in the window whose buddy is `widget`, as "labelled by" relations
// (Qt itself finds only labels beside the widget under the same parent).
QList<QPair<QAccessibleInterface*, QAccessible::Relation>> with_caption_relations(
    QWidget* widget, QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations,
    QAccessible::Relation match) {
  // `match` is a bit mask; a caller that did not ask for labels gets the list back unchanged and
  // the window is not searched.
  if (!(match & QAccessible::Label)) return relations;
  for (QLabel* label : widget->window()->findChildren<QLabel*>()) {
    if (label->buddy() != widget) continue;
    QAccessibleInterface* caption = QAccessible::queryAccessibleInterface(label);
    // The base class may already have reported this label, so the pair is appended only when it is
    // not in the list yet.
    const bool known = std::any_of(relations.begin(), relations.end(), [caption](const auto& relation) {
      return relation.first == caption && relation.second == QAccessible::Label;
    });
    if (caption && !known) relations.append({caption, QAccessible::Label});
  }
  return relations;
}

// A combo box as a screen reader reads it: its caption through the labelled-by
// relation, its current text as name, value and text (the caption names an
// empty one), the list (and, when editable, the entry) as children, and the
// press action opening or closing the list.
class ComboAccessible : public QAccessibleWidget, public ShownText {
 public:
  explicit ComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The text interface is a second base class, so its address differs from that of the first
    // base; the static_cast makes the adjustment before the pointer goes out as void*.
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString shown() const override { return combo()->currentText(); }

  QString text(QAccessible::Text kind) const override {
    // With "Region" set as accessible name, an empty combo box is named "Region", and one showing
    // "Europe" is named "Europe".
    if (kind == QAccessible::Name) return shown().isEmpty() ? combo()->accessibleName() : shown();
    if (kind == QAccessible::Value) return shown();
    return QAccessibleWidget::text(kind);
  }
  using ShownText::text;

  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match = QAccessible::AllRelations) const override {
    return with_caption_relations(widget(), QAccessibleWidget::relations(match), match);
  }

  // An editable combo box has its entry as child 0 and the list as child 1; otherwise the list is
  // child 0. child() has to follow the same numbering, because indexOfChild() loops over both.
  int childCount() const override { return combo()->isEditable() && combo()->lineEdit() ? 2 : 1; }

  QAccessibleInterface* child(int index) const override {
    if (combo()->isEditable() && combo()->lineEdit()) {
      if (index == 0) return QAccessible::queryAccessibleInterface(combo()->lineEdit());
      // Shifts the index past the entry so that the test below serves both layouts: 1 becomes 0
      // and yields the list, while other values yield nullptr.
      --index;
    }
    return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0; i < childCount(); ++i) {
      // Comparing pointers works because QAccessible hands out the same cached interface for an
      // object on each query.
      if (this->child(i) == child) return i;
    }
    return -1;
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    // doAction() decides by the same visibility test, so the reported state and the effect of the
    // action agree.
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
    // Both actions toggle: a visible list is closed, a hidden one opened.
    if (combo()->view()->isVisible()) combo()->hidePopup();
    else combo()->showPopup();
  }

  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

// The status bar's label: a status bar named by, and reading as, its message.
class StatusAccessible : public QAccessibleWidget, public ShownText {
 public:
  explicit StatusAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StatusBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString shown() const override { return static_cast<QLabel*>(widget())->text(); }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name || kind == QAccessible::Value) return shown();
    if (kind == QAccessible::Description) return QStringLiteral("Status");
    return QAccessibleWidget::text(kind);
  }
  using ShownText::text;
};

// expose_as_status() sets this dynamic property and interface_factory() reads it; it is what sets
// a status label apart from ordinary ones.
constexpr const char* STATUS_PROPERTY = "varnmoor_status_bar";

// The class name argument is ignored because qobject_cast also accepts subclasses. Returning
// nullptr leaves the object to Qt's other interfaces.
QAccessibleInterface* interface_factory(const QString&, QObject* object) {
  if (auto* combo = qobject_cast<QComboBox*>(object)) return new ComboAccessible(combo);
  auto* label = qobject_cast<QLabel*>(object);
  if (label && label->property(STATUS_PROPERTY).toBool()) return new StatusAccessible(label);
  return nullptr;
}

// Interfaces are cached: one Qt built before ours took over is dropped, so the
// next query builds ours.
template <typename Ours>
void drop_foreign_interface(QWidget* widget) {
  // The query builds an interface when none is cached. One that is already of class Ours stays, so
  // a repeated call changes nothing.
  QAccessibleInterface* current = QAccessible::queryAccessibleInterface(widget);
  if (current && !dynamic_cast<Ours*>(current)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
}

}  // namespace

void install_accessibility() {
  // The initializer of a static local runs once, so the factory is registered a single time
  // however many callers come through here.
  static const bool installed = [] {
    QAccessible::installFactory(interface_factory);
    return true;
  }();
  (void)installed;
}

QString caption_name(const QString& caption_text) {
  QString name = caption_text;
  // An escaped "&&" is parked as a control character while the single markers are removed, then
  // comes back as one "&": "Save && &Load:" ends as "Save & Load". Without the detour both
  // ampersands of the pair would vanish.
  name.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  name.remove(QLatin1Char('&'));
  name.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  // Trimming first makes a colon the last character even when blanks follow it, and the second
  // trim removes blanks that stood before it: "Mode : " becomes "Mode :", then "Mode ", then
  // "Mode". Just one colon is dropped.
  name = name.trimmed();
  if (name.endsWith(QLatin1Char(':'))) name.chop(1);
  return name.trimmed();
}

void name_control(QWidget* control, const QString& name) {
  control->setAccessibleName(name);
  // Other kinds of control keep the interface Qt gives them; the accessible name is enough there.
  if (!qobject_cast<QComboBox*>(control)) return;
  install_accessibility();
  drop_foreign_interface<ComboAccessible>(control);
}

void name_by_caption(QLabel* caption, QWidget* control) {
  caption->setBuddy(control);
  // The name is taken from the caption as it reads now; changing the caption's text later does not
  // rename the control.
  name_control(control, caption_name(caption->text()));
}

void expose_as_status(QLabel* label) {
  install_accessibility();
  // Set before the query inside drop_foreign_interface(), so that a label without a cached
  // interface gets a StatusAccessible at once and nothing has to be dropped.
  label->setProperty(STATUS_PROPERTY, true);
  drop_foreign_interface<StatusAccessible>(label);
}

void show_status(QLabel* label, const QString& message) {
  // An unchanged message raises no event. Otherwise the event follows setText(), so a client that
  // reads the name in response gets the new text.
  if (label->text() == message) return;
  label->setText(message);
  QAccessibleEvent changed(label, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&changed);
}

}  // namespace varnmoor::gui
