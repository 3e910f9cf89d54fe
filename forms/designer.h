#pragma once
// What the four windows share of their design: fonts by pixel height, labels placed at their
// designed position, and the keys of a dialog that has only an OK button.
#include <QColor>
#include <QFont>
#include <QString>

class QKeyEvent;
class QLabel;
class QPushButton;
class QWidget;

namespace qv {

inline constexpr char16_t kGothic[] = u"ＭＳ Ｐゴシック";
inline constexpr char16_t kMincho[] = u"ＭＳ Ｐ明朝";

QFont pixelFont(const QString& family, int px);
// Every window's default: the Gothic, 12 pixels high.
QFont designFont();
// The maker's name as a link: the Mincho, bold italic.
QFont makerFont(int px);

// A label that acts as a link: its font and colour, the hand cursor, sized to its text.
void styleLink(QLabel* label, const QFont& font, const QColor& color);

// A plain-text label at (x, y), sized to its text.
QLabel* placeLabel(QWidget* parent, const QString& text, int x, int y);

// Such a dialog has no default and no cancel button: Escape closes nothing, and Enter presses
// OK only while it has the focus. True when the key was taken.
bool handleOkOnlyDialogKey(QWidget* dialog, QPushButton* ok, QKeyEvent* e);

}  // namespace qv
