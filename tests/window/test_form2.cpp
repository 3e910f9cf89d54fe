/*
 * Tests for the TForm2 registration dialog: its design at first start, the hint chosen by line
 * type, and byte limits on each field for typed, IME-committed and pasted text. They also cover
 * Enter and Escape, and the qvstatt.dat history, which Cancel or the close box saves and the next
 * start restores. Each test runs with a fresh temporary directory as the current directory, so the
 * history file starts absent. Saves that cannot create or sync the file must be reported and leave
 * the previous history in place.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "persist/componentfile.h"
#include "platform/messages.h"
#include "window/bytelimit.h"
#include "window/registrationdialog.h"

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// The dialog keeps its history in the working directory; each test gets an empty one.
class Form2Test : public ::testing::Test {
 protected:
  // The history is read and written relative to the current directory, so switching to the
  // temporary one isolates each test. TearDown switches back so the directory can be removed.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
  }
  void TearDown() override { QDir::setCurrent(previous); }
  // This checks only that the file exists, not what it contains.
  bool historySaved() const { return QFile::exists(dir.filePath(QStringLiteral("qvstatt.dat"))); }

  QTemporaryDir dir;
  QString previous;
  qv::MessageRecorder boxes;
};

TEST_F(Form2Test, FirstStartShowsTheDesign) {
  TForm2 f;
  EXPECT_FALSE(f.isModal());
  EXPECT_EQ(f.size(), QSize(440, 376));
  EXPECT_EQ(f.windowTitle(), u8("結果の登録"));
  EXPECT_TRUE(f.Edit1->text().isEmpty());
  EXPECT_EQ(f.ComboBox1->currentIndex(), -1);
  EXPECT_FALSE(f.ComboBox1->isEditable());
  // ComboBox1 has 23 items at indices 0–22, which bounds the hint table below.
  EXPECT_EQ(f.ComboBox1->count(), 23);
  EXPECT_EQ(f.ComboBox2->count(), 23);
  EXPECT_EQ(f.ComboBox3->count(), 14);
  EXPECT_TRUE(f.ComboBox2->isEditable());
  EXPECT_TRUE(f.ComboBox2->currentText().isEmpty());
  EXPECT_EQ(f.Label10->text(), u8("※テスト環境など"));
  EXPECT_EQ(f.Edit5->echoMode(), QLineEdit::Password);
  EXPECT_EQ(f.Edit5->geometry(), QRect(264, 280, 105, 20));
  EXPECT_EQ(f.Label18->pos(), QPoint(232, 264));
  EXPECT_TRUE(f.Button2->isDefault());
  EXPECT_FALSE(f.Button1->isDefault());
  const QLabel* marks[] = {f.Label31, f.Label32, f.Label33};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(marks[i]->text(), QStringLiteral("date%1").arg(i + 1));
    EXPECT_TRUE(marks[i]->isHidden());
  }
  EXPECT_TRUE(boxes.entries.empty());
}

class LineTypeHint : public ::testing::TestWithParam<std::pair<int, const char*>> {};

TEST_P(LineTypeHint, FollowsPosition) { EXPECT_EQ(qv::hintForLineType(GetParam().first), u8(GetParam().second)); }

const char* const kDistance = "※電話局からの距離（km）";
const char* const kAccess = "※アクセスポイントなど";
const char* const kTownAccess = "※市町村名・アクセスポイントなど";
const char* const kTest = "※テスト環境など";

// An index of -1 (nothing chosen) and 19, 21 and 22 give the test hint. Index 23, past the last of
// ComboBox1's 23 items, gets the test hint too.
INSTANTIATE_TEST_SUITE_P(Table, LineTypeHint,
                         ::testing::Values(std::pair{-1, kTest}, std::pair{0, kDistance}, std::pair{1, kDistance},
                                           std::pair{2, kDistance}, std::pair{3, kDistance}, std::pair{4, kDistance},
                                           std::pair{5, "※市町村名など"}, std::pair{6, "※ルータ機種など"},
                                           std::pair{7, kAccess}, std::pair{8, kAccess}, std::pair{9, kAccess},
                                           std::pair{10, kAccess}, std::pair{11, kTownAccess},
                                           std::pair{12, kTownAccess}, std::pair{13, kTownAccess},
                                           std::pair{14, kTownAccess}, std::pair{15, kTownAccess},
                                           std::pair{16, kTownAccess}, std::pair{17, "※大学名など"},
                                           std::pair{18, "※会社名など"}, std::pair{19, kTest}, std::pair{20, kDistance},
                                           std::pair{21, kTest}, std::pair{22, kTest}, std::pair{23, kTest}));

TEST_F(Form2Test, ChoosingLineTypeSetsHint) {
  TForm2 f;
  f.show();
  f.ComboBox1->setFocus();
  // The user picks 企業LAN from the keyboard.
  for (int i = 0; i <= 20; ++i) QTest::keyClick(f.ComboBox1, Qt::Key_Down);
  EXPECT_EQ(f.ComboBox1->currentText(), u8("企業LAN"));
  EXPECT_EQ(f.Label10->text(), u8(kDistance));
}

enum class Field { Edit1, Edit2, Edit3, Edit4, Edit5, ComboBox2, ComboBox3 };
// Type: one key press per character; Ime: an input method commits the whole text at once, as a
// Japanese user enters full-width text; Paste: inserted at the cursor.
enum class How { Type, Ime, Paste };

// Key_unknown carries the character only as event text. The line edit inserts it from there, and
// the limit judges each character on its own.
void typeText(QWidget* w, const QString& text) {
  for (const QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(w, &release);
  }
}

// A single event commits the whole string, so the limit must trim it in one step instead of per
// key.
void commitText(QWidget* w, const QString& text) {
  QInputMethodEvent e;
  e.setCommitString(text);
  QCoreApplication::sendEvent(w, &e);
}

struct LimitRow {
  const char* name;
  Field field;
  const char* before;
  // The cursor is set before the input, so pastes and commits land in the middle of existing text.
  int cursor;  // -1: at the end
  How how;
  const char* input;
  const char* after;
};

QLineEdit* fieldOf(TForm2& f, Field field) {
  switch (field) {
    case Field::Edit1: return f.Edit1;
    case Field::Edit2: return f.Edit2;
    case Field::Edit3: return f.Edit3;
    case Field::Edit4: return f.Edit4;
    case Field::Edit5: return f.Edit5;
    // Combo fields are tested through their line edits, where the text is actually entered.
    case Field::ComboBox2: return f.ComboBox2->lineEdit();
    case Field::ComboBox3: return f.ComboBox3->lineEdit();
  }
  // A value outside the enum gives null, which the test's ASSERT_NE stops on.
  return nullptr;
}

class ByteLimit : public Form2Test, public ::testing::WithParamInterface<LimitRow> {};

TEST_P(ByteLimit, RefusesWhatDoesNotFit) {
  const LimitRow& row = GetParam();
  TForm2 f;
  f.show();
  QLineEdit* e = fieldOf(f, row.field);
  ASSERT_NE(e, nullptr);
  e->setText(u8(row.before));
  if (row.cursor >= 0) e->setCursorPosition(row.cursor);
  e->setFocus();
  switch (row.how) {
    case How::Type: typeText(e, u8(row.input)); break;
    case How::Ime: commitText(e, u8(row.input)); break;
    case How::Paste: e->insert(u8(row.input)); break;
  }
  EXPECT_EQ(e->text(), u8(row.after));
}

// Edit1 allows 20 bytes. Eleven full-width characters need 22, so the last is cut. With 10 bytes
// present and the cursor at 5, only five of the six pasted full-width characters (10 bytes) fit,
// and the tail "fghij" stays.
const LimitRow kLimits[] = {
    {"HandleTakesTenFullWidth", Field::Edit1, "", -1, How::Ime, "あいうえおかきくけこさ", "あいうえおかきくけこ"},
    {"HandleTakesTwentyHalfWidth", Field::Edit1, "", -1, How::Paste, "abcdefghijklmnopqrstu", "abcdefghijklmnopqrst"},
    {"OneByteLeftRefusesFullWidth", Field::Edit1, "abcdefghijklmnopqrs", -1, How::Type, "あb", "abcdefghijklmnopqrsb"},
    {"PasteInMiddleKeepsTail", Field::Edit1, "abcdefghij", 5, How::Paste, "あいうえおか", "abcdeあいうえおfghij"},
    {"ProviderMixed", Field::Edit2, "", -1, How::Paste, "ab１２３４５６７８９０１２３", "ab１２３４５６７８９０１２"},
    {"CommentThirteenFullWidth", Field::Edit3, "", -1, How::Ime, "テスト環境テスト環境テスト環",
     "テスト環境テスト環境テスト"},
    {"AreaCodeSeven", Field::Edit4, "", -1, How::Paste, "03-1234-5678", "03-1234"},
    // Half-width katakana are one byte each.
    {"AreaCodeHalfWidthKana", Field::Edit4, "", -1, How::Paste, "ｱｲｳｴｵｶｷｸ", "ｱｲｳｴｵｶｷ"},
    {"DeleteKeyEight", Field::Edit5, "", -1, How::Paste, "パスワード", "パスワー"},
    {"SpeedTypedNotInList", Field::ComboBox2, "", -1, How::Type, "ベストエフォート回線", "ベストエフォート回"},
    {"CarrierThirteenFullWidth", Field::ComboBox3, "", -1, How::Paste, "あいうえおかきくけこさしすせ",
     "あいうえおかきくけこさしす"},
};

INSTANTIATE_TEST_SUITE_P(Table, ByteLimit, ::testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FitToByteLimit, NeverSplitsASurrogatePair) {
  int pos = 3;
  // U+20BB7 is outside code page 932 and counts as one "?" byte.
  EXPECT_EQ(qv::fitToByteLimit(QStringLiteral("ab\U00020BB7"), pos, 2), QStringLiteral("ab"));
  EXPECT_EQ(pos, 2);
}

TEST_F(Form2Test, EnterInAFieldPressesCancel) {
  TForm2 f;
  for (QWidget* field : {static_cast<QWidget*>(f.Edit1), static_cast<QWidget*>(f.Edit5),
                         static_cast<QWidget*>(f.ComboBox2->lineEdit())}) {
    // The history is removed before each round, so every field must cause a fresh save.
    QFile::remove(dir.filePath(QStringLiteral("qvstatt.dat")));
    f.show();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(f.isVisible()) << field->metaObject()->className();
    EXPECT_TRUE(historySaved());
  }
  // Enter in ComboBox2 did not add its text as a new list item.
  EXPECT_EQ(f.ComboBox2->count(), 23);
}

TEST_F(Form2Test, EscapeDoesNothing) {
  TForm2 f;
  f.show();
  f.Edit1->setFocus();
  QTest::keyClick(f.Edit1, Qt::Key_Escape);
  // Escape is sent to both the field and the dialog; neither hides it or writes history.
  QTest::keyClick(&f, Qt::Key_Escape);
  EXPECT_TRUE(f.isVisible());
  EXPECT_FALSE(historySaved());
}

TEST_F(Form2Test, CancelSavesAndNextStartRestores) {
  {
    TForm2 f;
    f.show();
    f.Edit1->setText(u8("はんどる"));
    f.Edit5->setText(QStringLiteral("key123"));
    f.ComboBox1->setCurrentIndex(8);
    f.ComboBox2->setEditText(u8("40Mbps"));
    // Label31 is hidden but still persisted, so its text must survive a restart.
    f.Label31->setText(QStringLiteral("2003/08/14"));
    f.Button2->click();
    EXPECT_FALSE(f.isVisible());
  }
  TForm2 g;
  EXPECT_EQ(g.Edit1->text(), u8("はんどる"));
  EXPECT_EQ(g.Edit5->text(), QStringLiteral("key123"));
  EXPECT_EQ(g.Edit5->echoMode(), QLineEdit::Password);
  EXPECT_EQ(g.ComboBox1->currentIndex(), 8);
  EXPECT_EQ(g.ComboBox2->currentText(), u8("40Mbps"));
  EXPECT_EQ(g.Label31->text(), QStringLiteral("2003/08/14"));
  EXPECT_TRUE(g.Label31->isHidden());
  // Restoring leaves the hint alone.
  EXPECT_EQ(g.Label10->text(), u8(kTest));
  EXPECT_TRUE(boxes.entries.empty());
}

TEST_F(Form2Test, CloseBoxSavesOrStaysOpen) {
  TForm2 f;
  f.show();
  // A directory with the history's name makes creating the file fail, so the close must be refused
  // with an error.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("qvstatt.dat")));  // cannot be created as a file
  EXPECT_FALSE(f.close());
  EXPECT_TRUE(f.isVisible());
  ASSERT_EQ(boxes.entries.size(), 1u);
  EXPECT_EQ(boxes.entries[0].kind, qv::MessageRecorder::Kind::Error);

  // Once the directory is removed, the same close succeeds and writes the history.
  ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("qvstatt.dat")));
  EXPECT_TRUE(f.close());
  EXPECT_FALSE(f.isVisible());
  EXPECT_TRUE(historySaved());
}

// A history that did not reach the disk (fdatasync fails) is reported and replaces nothing.
TEST_F(Form2Test, FailedSyncOnCancelIsReportedAndKeepsThePreviousHistory) {
  TForm2 f;
  f.show();
  f.Edit1->setText(u8("まえ"));
  // The first Cancel writes a baseline history that the failed save must not change.
  QTest::mouseClick(f.Button2, Qt::LeftButton);
  QFile file(dir.filePath(QStringLiteral("qvstatt.dat")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray before = file.readAll();
  file.close();

  f.show();
  f.Edit1->setText(u8("あと"));
  // The failing hook is installed only around the second click, so the first save's sync was real.
  const qv::SaveSync previous = qv::setSaveSync([](int) { return false; });
  QTest::mouseClick(f.Button2, Qt::LeftButton);
  qv::setSaveSync(previous);

  ASSERT_EQ(boxes.entries.size(), 1u);
  EXPECT_EQ(boxes.entries[0],
            (qv::MessageRecorder::Entry{qv::MessageRecorder::Kind::Error, u8("ストリームへの書き込みエラー.")}));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);
  // No temporary file is left beside the history after the failed save.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("qvstatt.dat")});
}

}  // namespace
