#pragma once
// Copies between the widgets that stand for persisted components and their ComponentState.
//
// A capture starts from the component's design state and takes from the widget what the widget
// carries: geometry, texts, items, read-only, masking, Tab stop, visibility. The rest has no Qt
// counterpart: the byte limit (enforced by the window), the design tab order, the item height and
// the input method name. An apply keeps those in the dynamic properties below, and a later
// capture returns them, so a file read and written again comes out unchanged.
#include "persist/componentstate.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace qv {

inline constexpr char kMaxBytesProperty[] = "qvMaxBytes";
inline constexpr char kTabOrderProperty[] = "qvTabOrder";
inline constexpr char kItemHeightProperty[] = "qvItemHeight";
inline constexpr char kImeNameProperty[] = "qvImeName";

ComponentState captureEdit(const QLineEdit* edit, const ComponentState& design);
// Tab stop off is ClickFocus; any password character is Password echo mode.
void applyEdit(QLineEdit* edit, const ComponentState& state);

ComponentState captureLabel(const QLabel* label, const ComponentState& design);
// Captions are shown as plain text: a file must not be able to inject markup.
void applyLabel(QLabel* label, const ComponentState& state);

ComponentState captureComboBox(const QComboBox* combo, const ComponentState& design);
// The items replace the list. A choice-only combo selects the item equal to the text, or none;
// an editable one keeps the text in its field whether or not it is an item. The combo's own
// change signals fire; handlers for user changes belong on activated().
void applyComboBox(QComboBox* combo, const ComponentState& state);

}  // namespace qv
