/*
 * Moves ComponentState between line edits, labels and combo boxes. Each capture copies the design
 * state and overwrites only what the widget holds. Each apply clamps geometry to coordinates a
 * window can use, and for edits and combos it parks the fields Qt cannot hold in dynamic
 * properties, which captureHidden reads back. A property that was never set falls back to the
 * design value, so a widget that was never applied still yields the design's hidden fields.
 */
#include "window/componentio.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>

#include <algorithm>

namespace qv {
namespace {

// A file may hold any 32-bit geometry; keep widgets within coordinates a window can use.
int coordinate(int v) { return std::clamp(v, -32768, 32767); }
// Negative sizes become 0 and large ones stop at 32767: -5 gives 0 and 40000 gives 32767.
int extent(int v) { return std::clamp(v, 0, 32767); }

void applyGeometry(QWidget* w, const ComponentState& s) {
  w->setGeometry(coordinate(s.left), coordinate(s.top), extent(s.width), extent(s.height));
}

// Records the widget's current geometry, not the values last applied.
void captureGeometry(const QWidget* w, ComponentState& s) {
  const QRect g = w->geometry();
  s.left = g.x();
  s.top = g.y();
  s.width = g.width();
  s.height = g.height();
}

// An unset property yields the fallback; a set one that is not a number converts to 0.
int intProperty(const QWidget* w, const char* name, int fallback) {
  const QVariant v = w->property(name);
  return v.isValid() ? v.toInt() : fallback;
}

QString textProperty(const QWidget* w, const char* name, const QString& fallback) {
  const QVariant v = w->property(name);
  return v.isValid() ? v.toString() : fallback;
}

void applyHidden(QWidget* w, const ComponentState& s) {
  w->setProperty(kMaxBytesProperty, s.maxLength);
  w->setProperty(kTabOrderProperty, s.tabOrder);
  w->setProperty(kImeNameProperty, s.imeName);
}

// Each field keeps the design's value when its property is absent.
void captureHidden(const QWidget* w, ComponentState& s) {
  s.maxLength = intProperty(w, kMaxBytesProperty, s.maxLength);
  s.tabOrder = intProperty(w, kTabOrderProperty, s.tabOrder);
  s.imeName = textProperty(w, kImeNameProperty, s.imeName);
}

}  // namespace

ComponentState captureEdit(const QLineEdit* edit, const ComponentState& design) {
  ComponentState s = design;
  captureGeometry(edit, s);
  captureHidden(edit, s);
  s.text = edit->text();
  // Only ClickFocus and NoFocus count as no Tab stop; Tab, Strong and Wheel focus all count as
  // one.
  s.tabStop = edit->focusPolicy() != Qt::ClickFocus && edit->focusPolicy() != Qt::NoFocus;
  s.readOnly = edit->isReadOnly();
  // A masked edit keeps the design's own character, or '*' when the design had none, so design '#'
  // in Password mode still captures '#'.
  if (edit->echoMode() == QLineEdit::Normal) {
    s.passwordChar = '\0';
  } else if (s.passwordChar == '\0') {
    s.passwordChar = '*';
  }
  return s;
}

void applyEdit(QLineEdit* edit, const ComponentState& state) {
  applyGeometry(edit, state);
  applyHidden(edit, state);
  edit->setText(state.text);
  edit->setFocusPolicy(state.tabStop ? Qt::StrongFocus : Qt::ClickFocus);
  edit->setReadOnly(state.readOnly);
  edit->setEchoMode(state.passwordChar == '\0' ? QLineEdit::Normal : QLineEdit::Password);
}

ComponentState captureLabel(const QLabel* label, const ComponentState& design) {
  ComponentState s = design;
  captureGeometry(label, s);
  s.caption = label->text();
  // isHidden is used rather than isVisible, so a label inside a window that is not shown yet still
  // counts as visible.
  s.visible = !label->isHidden();
  return s;
}

void applyLabel(QLabel* label, const ComponentState& state) {
  label->setTextFormat(Qt::PlainText);
  label->setText(state.caption);
  applyGeometry(label, state);
  // Showing a label without a parent would open it as a window of its own.
  if (!state.visible || label->parentWidget()) label->setVisible(state.visible);
}

ComponentState captureComboBox(const QComboBox* combo, const ComponentState& design) {
  ComponentState s = design;
  captureGeometry(combo, s);
  captureHidden(combo, s);
  s.itemHeight = intProperty(combo, kItemHeightProperty, s.itemHeight);
  // An editable combo keeps the design's editable style, and a design of DropDownList becomes
  // DropDown.
  if (!combo->isEditable()) {
    s.style = ComboStyle::DropDownList;
  } else if (s.style == ComboStyle::DropDownList) {
    s.style = ComboStyle::DropDown;
  }
  s.text = combo->currentText();
  s.items.clear();
  // Items are copied in list order, duplicates included.
  for (int i = 0; i < combo->count(); ++i) s.items.append(combo->itemText(i));
  return s;
}

void applyComboBox(QComboBox* combo, const ComponentState& state) {
  applyGeometry(combo, state);
  applyHidden(combo, state);
  combo->setProperty(kItemHeightProperty, state.itemHeight);
  combo->setEditable(state.style != ComboStyle::DropDownList);
  // Clearing first makes the items replace the list instead of being added to it.
  combo->clear();
  combo->addItems(state.items);
  if (combo->isEditable()) {
    // Adding items to an empty combo makes the first one current; -1 drops that choice, so the
    // field shows only the saved text.
    combo->setCurrentIndex(-1);
    combo->setEditText(state.text);
  } else {
    // findText gives -1 when no item matches, so items "A", "B" with text "C" select nothing, and
    // empty text selects nothing even if an empty item exists.
    combo->setCurrentIndex(state.text.isEmpty() ? -1 : combo->findText(state.text));
  }
}

}  // namespace qv
