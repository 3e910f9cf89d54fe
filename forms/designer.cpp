/*
 * Small helpers the windows share: fonts sized in pixels, labels placed at absolute coordinates,
 * link styling, and the key handling of a dialog that has only an OK button.
 */
#include "forms/designer.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace qv {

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
  // Sized after the font is set, so the label and its clickable area fit the text in its new font.
  label->adjustSize();
}

QLabel* placeLabel(QWidget* parent, const QString& text, int x, int y) {
  auto* l = new QLabel(text, parent);
  // Plain text, so a caption that contains markup is shown exactly as written.
  l->setTextFormat(Qt::PlainText);
  l->move(x, y);
  l->adjustSize();
  return l;
}

bool handleOkOnlyDialogKey(QWidget* dialog, QPushButton* ok, QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Escape:
      // Accepted, so the dialog's own Escape handling never sees it.
      e->accept();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // With the focus elsewhere, Enter is still swallowed, so no other button fires.
      if (dialog->focusWidget() == ok) ok->click();
      e->accept();
      return true;
    default:
      return false;
  }
}

}  // namespace qv
