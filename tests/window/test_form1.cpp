/*
 * Drives the main window directly: it sets line-edit texts, calls the start handler or clicks
 * Button1, emits menu aboutToShow signals, and reads back the status text, the progress bar, the
 * result fields, the engine's run state and the boxes a MessageRecorder captures. Before its own
 * pair is tried, each URL-pair case leaves old hosts and a set disturbance mark behind, so the
 * start is seen to clear them whatever it decides. The remaining tests check that each top-level
 * menu and deactivation set the mark, and check the fixed captions and geometry.
 */
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include <gtest/gtest.h>

#include "platform/messages.h"
#include "tests/support/workdir.h"
#include "window/mainwindow.h"

namespace {

using qv::MessageRecorder;

// The box an empty URL 1 or URL 2 brings up; the suite expects it as the only entry, of kind
// Message.
const QString kStartEmptyText =
    QStringLiteral("URL1とURL2を入力してください。\n「簡易測定」メニューから選択すると簡単です。");

std::int32_t mark(const TForm1& form) { return form.engine().runState().DisturbanceMark; }

// A start whose pair is refused without a box: how a user clears the disturbance mark.
void clearMarkByRefusedStart(TForm1& form) {
  form.Edit1->setText(QStringLiteral("x"));
  form.Edit2->setText(QStringLiteral("x"));
  form.Button1Click();
  ASSERT_EQ(mark(form), qv::kMarkNone);
}

// Members are built in declaration order, so the working directory and the recorder already exist
// when the window is constructed, and they outlive it.
class Form1Test : public ::testing::Test {
 protected:
  qvtest::WorkDir dir;
  MessageRecorder boxes;
  TForm1 form;
};

// Port 9 on loopback refuses at once, so an accepted pair ends in a quick connection error.
struct PairCase {
  // Also the test name's suffix, through the name generator of the instantiation.
  const char* name;
  const char* url1;
  const char* url2;
  const char* status;  // after Button1Click
  // True when the start must show exactly one Message box with kStartEmptyText.
  bool emptyBox;
  // False when the refused pair must leave Host1 and Host2 at the "old" of the earlier start; true
  // when they must equal host1 and host2.
  bool hostsKept;
  const char* host1;
  const char* host2;
};

class UrlPairRules : public Form1Test, public ::testing::WithParamInterface<PairCase> {};

TEST_P(UrlPairRules, Button1ClickChecksThePair) {
  const PairCase& c = GetParam();
  // Leftovers of an earlier run: the start clears them before the check, whatever it decides.
  // The hosts of a refused pair that named them, then the mark of an opened menu.
  form.Edit1->setText(QStringLiteral("http://old/a.gif"));
  form.Edit2->setText(QStringLiteral("http://old/b.gif"));
  // Refused by the JPEG rule (a.gif), but only after both hosts were parsed, so both read "old".
  form.Button1->click();
  ASSERT_EQ(form.engine().runState().Host1, QStringLiteral("old"));
  ASSERT_EQ(form.engine().runState().Host2, QStringLiteral("old"));
  // Sets the mark after that refused start cleared it.
  Q_EMIT form.File1->aboutToShow();
  ASSERT_EQ(mark(form), qv::kMarkOperated);
  form.Edit1->setText(QString::fromUtf8(c.url1));
  form.Edit2->setText(QString::fromUtf8(c.url2));
  // Stale progress and result fields; Edit43, the fastest result, must survive any start.
  form.ProgressBar1->setValue(70);
  for (QLineEdit* e : {form.Edit3, form.Edit11, form.Edit24, form.Edit31, form.Edit32}) e->setText(QStringLiteral("x"));
  form.Edit43->setText(QStringLiteral("99.9"));

  form.Button1->click();

  EXPECT_EQ(form.statusText(), QString::fromUtf8(c.status));
  EXPECT_EQ(form.ProgressBar1->value(), 0);
  EXPECT_EQ(mark(form), qv::kMarkNone);
  // Edit3 is left out: an accepted start writes it, as checked below.
  for (QLineEdit* e : {form.Edit11, form.Edit24, form.Edit31, form.Edit32}) EXPECT_TRUE(e->text().isEmpty());
  EXPECT_EQ(form.Edit43->text(), QStringLiteral("99.9"));
  EXPECT_EQ(form.engine().runState().Host1, c.hostsKept ? QString::fromUtf8(c.host1) : QStringLiteral("old"));
  EXPECT_EQ(form.engine().runState().Host2, c.hostsKept ? QString::fromUtf8(c.host2) : QStringLiteral("old"));
  // Only the last two cases reach this status; port 9 refuses, so their download fails with one
  // Error box.
  const bool accepted = QString::fromUtf8(c.status) == QStringLiteral("コネクト中");
  if (c.emptyBox) {
    ASSERT_EQ(boxes.entries.size(), 1u);
    EXPECT_EQ(boxes.entries[0], (MessageRecorder::Entry{MessageRecorder::Kind::Message, kStartEmptyText}));
  } else if (accepted) {
    // The download was started: it failed, shown in the error box, and the run stays stopped.
    ASSERT_EQ(boxes.entries.size(), 1u);
    EXPECT_EQ(boxes.entries[0].kind, MessageRecorder::Kind::Error);
    EXPECT_FALSE(form.Button1->isEnabled());
    EXPECT_FALSE(form.Edit3->text().isEmpty());
  } else {
    EXPECT_TRUE(boxes.entries.empty());
    EXPECT_TRUE(form.Button1->isEnabled());
  }
}

constexpr char kEmpty[] = "エラー：URLを入れてください";
constexpr char kNotHttp[] = "エラー：http://から始まるURLを入れてください";
constexpr char kHosts[] = "エラー：URL1とURL2を同じホストにしてください。";
constexpr char kJpeg[] = "エラー：JPEG画像を使ってください。";
constexpr char kConnecting[] = "コネクト中";

// The scheme test is case-sensitive and refuses https; hosts compare exactly and keep any port
// text; the JPEG rule looks only at the last character: a lowercase g passes, as in .png or .jpeg,
// while G, a blank or ト fail; with no slash after the host, both hosts are empty and the start
// still goes ahead.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlPairRules,
    ::testing::Values(
        PairCase{"Url1Empty", "", "http://127.0.0.1:9/b.jpg", kEmpty, true, false, "", ""},
        PairCase{"Url2Empty", "http://127.0.0.1:9/a.jpg", "", kEmpty, true, false, "", ""},
        PairCase{"SchemeInCapitals", "HTTP://127.0.0.1:9/a.jpg", "http://127.0.0.1:9/b.jpg", kNotHttp, false, false, "",
                 ""},
        PairCase{"SecureScheme", "https://127.0.0.1:9/a.jpg", "https://127.0.0.1:9/b.jpg", kNotHttp, false, false, "",
                 ""},
        PairCase{"ShorterThanScheme", "http:/", "http://127.0.0.1:9/b.jpg", kNotHttp, false, false, "", ""},
        PairCase{"Rule2WinsOverRule4", "ftp://h/a.png ", "http://h/b.jpg", kNotHttp, false, false, "", ""},
        PairCase{"HostsDifferInCase", "http://Host.test/a.jpg", "http://host.test/b.jpg", kHosts, false, true,
                 "Host.test", "host.test"},
        PairCase{"OnlyOneNamesThePort", "http://127.0.0.1:80/a.jpg", "http://127.0.0.1/b.jpg", kHosts, false, true,
                 "127.0.0.1:80", "127.0.0.1"},
        PairCase{"JapaneseHostsDiffer", "http://テスト/a.jpg", "http://テスド/b.jpg", kHosts, false, true, "テスト",
                 "テスド"},
        PairCase{"ExtensionInCapitals", "http://127.0.0.1:9/a.JPG", "http://127.0.0.1:9/b.jpg", kJpeg, false, true,
                 "127.0.0.1:9", "127.0.0.1:9"},
        PairCase{"TrailingBlank", "http://127.0.0.1:9/a.jpg", "http://127.0.0.1:9/b.jpg ", kJpeg, false, true,
                 "127.0.0.1:9", "127.0.0.1:9"},
        // The trail byte of ト is 0x67, "g": the last character is tested, not the last byte.
        PairCase{"TrailByteIsNotTheLastCharacter", "http://127.0.0.1:9/aト", "http://127.0.0.1:9/b.jpg", kJpeg, false,
                 true, "127.0.0.1:9", "127.0.0.1:9"},
        PairCase{"PngPassesTheJpegTest", "http://127.0.0.1:9/a.png", "http://127.0.0.1:9/b.jpeg", kConnecting, false,
                 true, "127.0.0.1:9", "127.0.0.1:9"},
        PairCase{"NoPathGivesEmptyHosts", "http://127.0.0.1:9g", "http://127.0.0.1:9g", kConnecting, false, true, "",
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Each round first clears the mark by a refused start, so a set mark can only come from that
// menu's aboutToShow.
TEST_F(Form1Test, OpeningAnyTopLevelMenuSetsTheMark) {
  for (QMenu* top : {form.File1, form.N1, form.WebW1, form.Help1}) {
    clearMarkByRefusedStart(form);
    Q_EMIT top->aboutToShow();
    EXPECT_EQ(mark(form), qv::kMarkOperated) << top->title().toStdString();
  }
  clearMarkByRefusedStart(form);
  form.AppDeactivate();
  EXPECT_EQ(mark(form), qv::kMarkOperated);
}

TEST_F(Form1Test, MenuCaptionsAndShortcutTexts) {
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Quorvel Ver.1.43"));
  // Menu item texts carry their mnemonic and, after a tab, their shortcut text.
  EXPECT_EQ(form.E1->text(), QStringLiteral("測定開始(&X)\tCtrl+E"));
  EXPECT_EQ(form.Exit1->text(), QStringLiteral("終了(&Q)\tCtrl+Q"));
  EXPECT_EQ(form.N1O1->title(), QStringLiteral("保存1(&O)"));
  EXPECT_EQ(form.N3R1->title(), QStringLiteral("保存3(&R)"));
  // 372 - 19 = 353 pixels high.
  EXPECT_EQ(form.centralWidget()->size(), QSize(538, 372 - 19));
  // ClickFocus keeps Edit41 out of the Tab order; it takes the focus only from a click.
  EXPECT_TRUE(form.Edit41->isReadOnly());
  EXPECT_EQ(form.Edit41->focusPolicy(), Qt::ClickFocus);
}

}  // namespace
