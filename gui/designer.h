#pragma once
// What the windows share of their design: the designer fonts and their stand-ins, fonts by pixel
// height, labels placed at their designed position and sized to their captions, the Tab order and
// the start focus, shortcuts that work from any widget, and the keys of a dialog that has only an
// OK button. The main window's forms and the history window both build on it.
#include <QColor>
#include <QFont>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <initializer_list>

class QKeyEvent;
class QLabel;
class QPushButton;
class QWidget;

namespace qv {

inline constexpr char16_t kGothic[] = u"ＭＳ Ｐゴシック";
inline constexpr char16_t kMincho[] = u"ＭＳ Ｐ明朝";

// The designer fonts are not on Linux; the IPA fonts stand in for them.
void registerFontSubstitutions();

QFont pixelFont(const QString& family, int px);
// Every window's default: the Gothic, 12 pixels high.
QFont designFont();
// The maker's name as a link: the Mincho, bold italic.
QFont makerFont(int px);

// A label that acts as a link: its font and colour, the hand cursor, sized to its text.
void styleLink(QLabel* label, const QFont& font, const QColor& color);

// A plain-text label at (x, y), sized to its text.
QLabel* placeLabel(QWidget* parent, const QString& text, int x, int y);

// A caption sized to its text in width; the height stays one line of the font's design height,
// as the labels' records store it.
void fitLabelToCaption(QLabel* label);

// The Tab order of a window, lowest first. The window opens with the focus in the first, and
// Tab from the last comes back to it.
void setTabCycle(std::initializer_list<QWidget*> order);

// Keeps the window's shortcuts working wherever its focus is: a line edit takes some of them for
// itself (Ctrl+E, end of line, on X11) before a shortcut can see them.
void reserveShortcuts(QWidget* window, const QList<QKeySequence>& keys);

// Such a dialog has no default and no cancel button: Escape closes nothing, and Enter presses
// OK only while it has the focus. True when the key was taken.
bool handleOkOnlyDialogKey(QWidget* dialog, QPushButton* ok, QKeyEvent* e);

}  // namespace qv
