#pragma once
// A label that acts as a link: it reports a click with the left mouse button.
#include <QLabel>
#include <QMouseEvent>

namespace qv {

class ClickLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 Q_SIGNALS:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) Q_EMIT clicked();
    QLabel::mouseReleaseEvent(e);
  }
};

}  // namespace qv
