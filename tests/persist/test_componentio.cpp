// Widgets <-> component states: what a window applies from a file is what it captures back.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include "persist/componentstream.h"
#include "persist/designstate.h"
#include "tests/persist/records.h"
#include "window/componentio.h"

namespace {

using qv::ComponentKind;
using qv::ComponentState;

// Applies every state to a fresh widget of its kind, then captures it against the design.
std::vector<ComponentState> throughWidgets(QWidget& window, const std::vector<ComponentState>& design,
                                           const std::vector<ComponentState>& states) {
  // Each state gets a new widget parented to the window, so nothing carries over between
  // components and the window deletes them all.
  std::vector<ComponentState> out;
  for (size_t i = 0; i < states.size(); ++i) {
    switch (states[i].kind) {
      case ComponentKind::Edit: {
        auto* w = new QLineEdit(&window);
        qv::applyEdit(w, states[i]);
        // Capture takes the design state of the same index, matched by position.
        out.push_back(qv::captureEdit(w, design[i]));
        break;
      }
      case ComponentKind::Label: {
        auto* w = new QLabel(&window);
        qv::applyLabel(w, states[i]);
        out.push_back(qv::captureLabel(w, design[i]));
        break;
      }
      case ComponentKind::ComboBox: {
        auto* w = new QComboBox(&window);
        qv::applyComboBox(w, states[i]);
        out.push_back(qv::captureComboBox(w, design[i]));
        break;
      }
    }
  }
  return out;
}

TEST(ComponentIo, DesignAndEditedStatesSurviveTheWidgets) {
  QWidget window;
  const std::vector<ComponentState> main =
      qv::mainWindowDesignState(QStringLiteral("http://h/1.jpg"), QStringLiteral("http://h/2.jpg"));
  EXPECT_EQ(throughWidgets(window, main, main), main);
  const std::vector<ComponentState> dialog = qv::registrationDesignState();
  // The dialog is compared through its encoding, which holds exactly the bytes the next save would
  // write.
  EXPECT_EQ(qv::encodeComponents(throughWidgets(window, dialog, dialog)), qv::encodeComponents(dialog));

  // Values a file may bring that the widgets cannot show still come back for the next save.
  std::vector<ComponentState> edited = dialog;
  edited[0].imeName = QStringLiteral("Microsoft IME");
  edited[0].tabOrder = 12;
  edited[0].maxLength = 4;
  edited[0].tabStop = false;
  edited[0].readOnly = true;
  edited[4].text = QStringLiteral("secret");
  edited[5].text = QStringLiteral("CATV");
  edited[5].itemHeight = 15;
  edited[6].text = QStringLiteral("47Mbps");
  edited[6].items = {QStringLiteral("1Mbps")};
  edited[8].caption = QStringLiteral("2003/05/01");
  edited[9].visible = true;
  // These values come back unchanged, even where the widget cannot show them.
  EXPECT_EQ(throughWidgets(window, dialog, edited), edited);
}

TEST(ComponentIo, EditShowsMaskingTabStopAndReadOnly) {
  QWidget window;
  // The same edit is reused below, so the second apply must also undo the password masking set by
  // the first.
  auto* edit = new QLineEdit(&window);
  ComponentState s = qv::registrationDesignState()[4];
  s.text = QStringLiteral("key");
  qv::applyEdit(edit, s);
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(edit->text(), QStringLiteral("key"));
  EXPECT_EQ(edit->geometry(), QRect(264, 280, 105, 20));
  // The byte limit is kept as a widget property, so it can be read back.
  EXPECT_EQ(edit->property(qv::kMaxBytesProperty).toInt(), 8);

  ComponentState fastest = qv::mainWindowDesignState({}, {})[4];
  qv::applyEdit(edit, fastest);
  EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
  // A state with tabStop off leaves the edit reachable by clicking only.
  EXPECT_EQ(edit->focusPolicy(), Qt::ClickFocus);
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(edit->text(), QStringLiteral("0"));
}

struct ComboCase {
  const char* name;
  bool choiceOnly;
  QString text;
  int index;      // selected item afterwards
  QString shown;  // text in the field afterwards
};

void PrintTo(const ComboCase& c, std::ostream* os) { *os << c.name; }

class ComboApply : public testing::TestWithParam<ComboCase> {};

TEST_P(ComboApply, ItemsReplaceTheListAndTextSelectsOrStays) {
  const ComboCase& c = GetParam();
  QWidget window;
  auto* combo = new QComboBox(&window);
  // The combo starts with other items and a selection. This shows that applying a state replaces
  // the list and does not keep the old index.
  combo->addItems({QStringLiteral("built-in 1"), QStringLiteral("built-in 2")});
  combo->setCurrentIndex(1);
  ComponentState s = qv::registrationDesignState()[c.choiceOnly ? 5 : 6];
  s.items = {QStringLiteral("ADSL(8Mbps)"), QStringLiteral("CATV"), QStringLiteral("catv2")};
  s.text = c.text;
  qv::applyComboBox(combo, s);
  EXPECT_EQ(combo->isEditable(), !c.choiceOnly);
  EXPECT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), QStringLiteral("ADSL(8Mbps)"));
  EXPECT_EQ(combo->currentIndex(), c.index);
  EXPECT_EQ(combo->currentText(), c.shown);
}

// On a choice-only combo, a text selects an item only if it matches with the same letter case;
// otherwise nothing is selected and the field is empty. An editable combo shows its text without
// selecting an item.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComboApply,
    testing::Values(ComboCase{"ChoiceOnlyItem", true, QStringLiteral("CATV"), 1, QStringLiteral("CATV")},
                    ComboCase{"ChoiceOnlyCaseDiffers", true, QStringLiteral("catv"), -1, QString()},
                    ComboCase{"ChoiceOnlyNotAnItem", true, QStringLiteral("ISDN"), -1, QString()},
                    ComboCase{"ChoiceOnlyEmpty", true, QString(), -1, QString()},
                    ComboCase{"EditableNotAnItem", false, QStringLiteral("47Mbps"), -1, QStringLiteral("47Mbps")},
                    ComboCase{"EditableEmpty", false, QString(), -1, QString()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComponentIo, LabelCaptionIsPlainTextAndHiddenStaysHidden) {
  QWidget window;
  auto* label = new QLabel(&window);
  ComponentState s = qv::registrationDesignState()[8];
  s.caption = QStringLiteral("<img src=\"/etc/passwd\">");
  qv::applyLabel(label, s);
  // The caption is set as plain text, so markup in a loaded file is shown as characters and not
  // interpreted.
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_TRUE(label->isHidden());
  EXPECT_EQ(label->geometry(), QRect(240, 240, 28, 12));

  // Geometry from a damaged file stays within what a window can hold.
  s.left = 2147483647;
  s.width = -5;
  qv::applyLabel(label, s);
  // Left is limited to 32767 and a negative width becomes zero, while top and height stay as
  // given.
  EXPECT_EQ(label->geometry(), QRect(32767, 240, 0, 12));
}

}  // namespace
