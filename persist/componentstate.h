#pragma once
// One persisted component as plain data: what a state file holds for an edit, a label or a combo
// box. The windows copy their widgets into these (window/componentio.h) and the record writer and
// reader (componentstream.h) turn them into bytes and back.
#include <QString>
#include <QStringList>

namespace qv {

enum class ComponentKind { Edit, Label, ComboBox };

// The combo box styles a record may name; only the first two change how the widget behaves.
enum class ComboStyle { DropDown, DropDownList, Simple, OwnerDrawFixed, OwnerDrawVariable };

// Every member starts at the default that a record leaves out.
struct ComponentState {
  ComponentKind kind = ComponentKind::Edit;
  QString name;  // "Edit43"
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  // Edit and combo box.
  QString imeName;
  int maxLength = 0;  // bytes of Shift-JIS text; 0 is no limit
  int tabOrder = -1;
  QString text;

  // Edit only.
  bool tabStop = true;
  char passwordChar = '\0';  // one Shift-JIS byte; '\0' shows the text
  bool readOnly = false;

  // Label only.
  QString caption;
  bool visible = true;

  // Combo box only.
  ComboStyle style = ComboStyle::DropDown;
  int itemHeight = 0;
  QStringList items;

  bool operator==(const ComponentState&) const = default;
};

// "TEdit", "TLabel", "TComboBox".
QString className(ComponentKind kind);

}  // namespace qv
