#include "gui/designer.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace qv {

void registerFontSubstitutions() {
  QFont::insertSubstitutions(QString::fromUtf16(kGothic), {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
  QFont::insertSubstitutions(QString::fromUtf16(kMincho), {QStringLiteral("IPAPMincho"), QStringLiteral("IPAMincho")});
}

QFont pixelFont(const QString& family, int px) {
  QFont f(family);
  f.setPixelSize(px);
  return f;
}

QFont designFont() { return pixelFont(QString::fromUtf16(kGothic), 12); }

QFont makerFont(int px) {
  QFont f = pixelFont(QString::fromUtf16(kMincho), px);
  f.setBold(true);
  f.setItalic(true);
  return f;
}

void styleLink(QLabel* label, const QFont& font, const QColor& color) {
  label->setFont(font);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
  label->setCursor(Qt::PointingHandCursor);
  label->adjustSize();
}

QLabel* placeLabel(QWidget* parent, const QString& text, int x, int y) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->move(x, y);
  l->adjustSize();
  return l;
}

void fitLabelToCaption(QLabel* label) {
  const QFont f = label->font();
  const int height = f.pixelSize() > 0 ? f.pixelSize() : QFontMetrics(f).height();
  label->resize(label->sizeHint().width(), height);
}

void setTabCycle(std::initializer_list<QWidget*> order) {
  QWidget* previous = nullptr;
  for (QWidget* w : order) {
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
  }
  // Tab from the last wraps to the first by itself, as long as no other widget between them takes
  // Tab focus; closing the ring by hand would move the first to the end of the chain, and the
  // window would open with the focus in the second.
  if (order.size() > 0) (*order.begin())->setFocus(Qt::OtherFocusReason);
}

namespace {

class ShortcutKeeper : public QObject {
 public:
  ShortcutKeeper(QWidget* window, const QList<QKeySequence>& keys) : QObject(window), keys_(keys) {}

  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::ShortcutOverride) return QObject::eventFilter(watched, e);
    const QKeySequence pressed(static_cast<QKeyEvent*>(e)->keyCombination());
    if (!keys_.contains(pressed)) return false;
    // Not accepted: the widget does not claim the key, and the window's shortcut runs.
    e->ignore();
    return true;
  }

 private:
  QList<QKeySequence> keys_;
};

}  // namespace

void reserveShortcuts(QWidget* window, const QList<QKeySequence>& keys) {
  auto* keeper = new ShortcutKeeper(window, keys);
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->window() == window) w->installEventFilter(keeper);
  }
}

bool handleOkOnlyDialogKey(QWidget* dialog, QPushButton* ok, QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Escape: e->accept(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (dialog->focusWidget() == ok) ok->click();
      e->accept();
      return true;
    default: return false;
  }
}

}  // namespace qv
