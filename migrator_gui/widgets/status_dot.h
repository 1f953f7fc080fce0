// A coloured dot with a caption: the connection tab's connection indicator.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace varnmoor::gui {

class StatusDot : public QWidget {
  Q_OBJECT
 public:
  explicit StatusDot(QWidget* parent);

  // state "ok", "warn", "err" give green, amber, red; anything else muted grey.
  void set(const QString& state, const QString& message);

  QString message() const { return caption_->text(); }
  // The dot's colour; invalid until the first set().
  QColor color() const;

 private:
  class Dot;
  Dot* dot_;
  QLabel* caption_;
};

}  // namespace varnmoor::gui
