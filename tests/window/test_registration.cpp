// The registration through the windows: the main window's "登録" opening the dialog, the
// dialog's "登録" press with its daily limit and history, and the Web menu.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

#include "persist/componentfile.h"
#include "persist/designstate.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/tick.h"
#include "tests/support/fake_opener.h"
#include "tests/support/workdir.h"
#include "web/browserlauncher.h"
#include "web/pages.h"
#include "web/registration.h"
#include "window/aboutdialog.h"
#include "window/clicklabel.h"
#include "window/howtodialog.h"
#include "window/mainwindow.h"
#include "window/registrationdialog.h"

namespace {

using qv::MessageRecorder;

// Decodes the UTF-8 source literals, the Japanese ones included, so the test cases compare with
// widget text as Unicode strings.
QString u8(const char* s) { return QString::fromUtf8(s); }

// The history file the dialog saves into and a freshly built dialog reads back. Its presence in
// the working directory is how these tests tell whether a press saved.
const QString kHistoryFile = QStringLiteral("qvstatt.dat");
// Two consecutive days. The daily-limit test needs their short-date texts to differ, and it
// asserts that before relying on it.
const QDate kDay1(2003, 8, 14);
const QDate kDay2(2003, 8, 15);

// The four windows as at start-up, in an empty working directory, with boxes and launches
// recorded and the date fixed.
class Windows : public ::testing::Test {
 protected:
  // Connects the main window to these three dialog instances before any press, so Button2 and the
  // menu items act on f2, f3 and f4.
  Windows() { f1.setDialogs(&f2, &f3, &f4); }
  // Passing an empty function restores the default clock, so a day fixed by setDay does not carry
  // into later tests.
  ~Windows() override { qv::setClockSource({}); }

  // Fixes the clock at noon of the given day, so registration marks can be compared with
  // ShortDateText of a known date.
  void setDay(QDate d) {
    qv::setClockSource([d] { return QDateTime(d, QTime(12, 0)); });
  }
  // Sets the fastest result as plain text in the main window's four fields. The dialog copies
  // these fields into Label11 to Label14 each time it opens.
  void setFastest(const char* host, const char* dateTime, const char* kbps, const char* mbps) {
    f1.Edit41->setText(u8(host));
    f1.Edit42->setText(u8(dateTime));
    f1.Edit43->setText(u8(kbps));
    f1.Edit44->setText(u8(mbps));
  }
  // A fastest result and a dialog with every mandatory field filled, open.
  void openFilled() {
    setFastest("www.example.ne.jp", "2003/08/14(木) 15:04:05", "1234.5", "1.206");
    f1.Button2->click();
    f2.Edit1->setText(QStringLiteral("handle"));
    f2.Edit2->setText(QStringLiteral("provider"));
    // Index 0 selects a real line type. The LineType case relies on index -1 to leave this
    // mandatory field empty.
    f2.ComboBox1->setCurrentIndex(0);
    f2.ComboBox2->setEditText(QStringLiteral("8Mbps"));
  }
  // Only a regular file counts as saved. That way the directory planted by the
  // HistoryCannotBeWritten case reads as not saved.
  bool historySaved() const { return QFileInfo(dir.file(kHistoryFile)).isFile(); }

  // Members are built in declaration order and destroyed in reverse. The working directory and
  // both recorders therefore exist before the windows are built and outlive them.
  qvtest::WorkDir dir;
  MessageRecorder boxes;
  qv::LaunchRecorder browser;
  TForm1 f1;
  TForm2 f2{&f1};
  TForm3 f3{&f1};
  TForm4 f4{&f1};
};

TEST_F(Windows, RegisterButtonCopiesTheFastestResultAndOpensTheDialog) {
  // Before any press the mark is kMarkNone, so the change after Button2 is due to the press alone.
  ASSERT_EQ(f1.engine().runState().DisturbanceMark, qv::kMarkNone);
  f1.Button2->click();
  EXPECT_EQ(f1.engine().runState().DisturbanceMark, qv::kMarkOperated);
  EXPECT_TRUE(f2.isVisible());
  // The dialog opens modeless, which lets the test keep driving the main window while it shows.
  EXPECT_FALSE(f2.isModal());
  // No fastest result yet.
  EXPECT_EQ(f2.Label11->text(), QString());
  EXPECT_EQ(f2.Label12->text(), QString());
  // With no fastest result, the two number labels show "0" while the host and date labels stay
  // empty.
  EXPECT_EQ(f2.Label13->text(), QStringLiteral("0"));
  EXPECT_EQ(f2.Label14->text(), QStringLiteral("0"));

  f2.Edit1->setText(QStringLiteral("handle"));
  f2.ComboBox1->setCurrentIndex(3);
  setFastest("host.test", "2003/08/14(木) 15:04:05", "1234.5", "1.206");
  // A start whose pair is refused without a box clears the mark.
  f1.Edit1->setText(QStringLiteral("x"));
  f1.Edit2->setText(QStringLiteral("x"));
  f1.Button1Click();
  ASSERT_EQ(f1.engine().runState().DisturbanceMark, qv::kMarkNone);
  f1.Button2->click();
  EXPECT_EQ(f1.engine().runState().DisturbanceMark, qv::kMarkOperated);
  EXPECT_TRUE(f2.isVisible());
  EXPECT_EQ(f2.Label11->text(), QStringLiteral("host.test"));
  EXPECT_EQ(f2.Label12->text(), u8("2003/08/14(木) 15:04:05"));
  EXPECT_EQ(f2.Label13->text(), QStringLiteral("1234.5"));
  EXPECT_EQ(f2.Label14->text(), QStringLiteral("1.206"));
  // Entries typed before reopening survive it, because opening copies only the fastest result into
  // the dialog.
  EXPECT_EQ(f2.Edit1->text(), QStringLiteral("handle"));
  EXPECT_EQ(f2.ComboBox1->currentIndex(), 3);
  // Opening saves nothing and shows nothing.
  EXPECT_FALSE(historySaved());
  EXPECT_TRUE(boxes.entries.empty());
}

// ---- the URL a press opens ----

struct UrlCase {
  const char* name;
  // Main window's fastest result.
  const char* host;
  const char* dateTime;
  const char* kbps;
  const char* mbps;
  // Dialog entries.
  const char* handle;
  const char* lineType;
  const char* speed;
  const char* provider;
  const char* carrier;
  const char* areaCode;
  const char* deleteKey;
  const char* comment;
  // Holds raw bytes. The press is compared byte for byte as a QByteArray, so any change in how a
  // field is escaped fails the case.
  const char* query;  // after the results site base and "speed/dt/addt142.php"
};
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class RegistrationUrl : public Windows, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(RegistrationUrl, PressOpensItByteForByte) {
  const UrlCase& c = GetParam();
  setDay(kDay1);
  setFastest(c.host, c.dateTime, c.kbps, c.mbps);
  f1.Button2->click();
  f2.Edit1->setText(u8(c.handle));
  // findText returns -1 for a label that is not an item. The ASSERT below stops a case whose
  // lineType is misspelled.
  f2.ComboBox1->setCurrentIndex(f2.ComboBox1->findText(u8(c.lineType)));
  ASSERT_GE(f2.ComboBox1->currentIndex(), 0);
  f2.ComboBox2->setEditText(u8(c.speed));
  f2.Edit2->setText(u8(c.provider));
  f2.ComboBox3->setEditText(u8(c.carrier));
  f2.Edit4->setText(u8(c.areaCode));
  f2.Edit5->setText(u8(c.deleteKey));
  f2.Edit3->setText(u8(c.comment));

  f2.Button1->click();

  // A successful press opens exactly one URL, shows no box, hides the dialog, stamps the first
  // mark with today's date and saves the history.
  ASSERT_EQ(browser.launches.size(), 1u);
  EXPECT_EQ(browser.launches[0].url, qv::resultsSiteBase() + "speed/dt/addt142.php" + QByteArray(c.query));
  EXPECT_TRUE(boxes.entries.empty());
  EXPECT_FALSE(f2.isVisible());
  EXPECT_EQ(f2.Label31->text(), qv::ShortDateText(kDay1));
  EXPECT_TRUE(historySaved());
}

// The last argument names each instance after its name field. In the expected queries, HST and DTS
// keep a raw space where the other fields turn it into '+', and empty optional fields still appear
// as bare keys.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationUrl,
    ::testing::Values(
        UrlCase{"Filled", "www.example.ne.jp:8080", "2003/08/14(木) 15:04:05", "1234.5", "1.206", "テスト 1",
                "光ファイバー（FTTH）", "100Mbps", "Hi-HO", "AirH\"", "03", "k_9", "速い!",
                "?HDL=%83e%83X%83g+1&LIK=%8C%F5%83t%83%40%83C%83o%81%5B%81iFTTH%81j&KOT=85235&LIS=100Mbps"
                "&ACP=Hi%2DHO&LIP=AirH%22&HST=www.example.ne.jp:8080&DTS=2003/08/14(\x96\xD8) 15:04:05"
                "&SDK=1234.5&SDM=1.206&TLN=03&DPS=k%5F9&FRC=%91%AC%82%A2%21"},
        UrlCase{"OptionalFieldsEmpty", "h", "d", "0", "0", "a b", "CATV", "1.0Mbps", "p", "", "", "", "",
                "?HDL=a+b&LIK=CATV&KOT=311&LIS=1%2E0Mbps&ACP=p&LIP=&HST=h&DTS=d&SDK=0&SDM=0&TLN=&DPS=&FRC="},
        // Blanks are entered text, not an empty field.
        UrlCase{"BlankEntries", " ", " ", "0", "0", " ", "その他", " ", " ", " ", " ", " ", " ",
                "?HDL=+&LIK=%82%BB%82%CC%91%BC&KOT=311&LIS=+&ACP=+&LIP=+&HST= &DTS= &SDK=0&SDM=0&TLN=+&DPS=+&FRC=+"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the daily limit ----

TEST_F(Windows, TwoRegistrationsADayAndTheMarksSurviveARestart) {
  const QString day1 = qv::ShortDateText(kDay1);
  const QString day2 = qv::ShortDateText(kDay2);
  // Guards against a date format under which the two days would look alike and hide a wrong mark.
  ASSERT_NE(day1, day2);
  setDay(kDay1);
  openFilled();

  f2.Button1->click();
  // Each press hides the dialog, so the main window's Button2 reopens it before the second
  // registration.
  f1.Button2->click();
  f2.Button1->click();
  EXPECT_EQ(browser.launches.size(), 2u);
  EXPECT_EQ(f2.Label31->text(), day1);
  EXPECT_EQ(f2.Label32->text(), day1);
  EXPECT_TRUE(boxes.entries.empty());
  // A mark is as wide as its date and, as designed, one 12-pixel line high.
  std::vector<qv::ComponentState> stored = qv::registrationDesignState();
  ASSERT_TRUE(qv::loadComponentsFile(dir.file(kHistoryFile), stored));
  for (std::size_t i : {8u, 9u}) {
    EXPECT_EQ(stored[i].caption, day1);
    EXPECT_EQ(stored[i].height, 12);
    // The saved width follows the label's size hint for the date text it now shows.
    EXPECT_EQ(stored[i].width, f2.Label31->sizeHint().width());
  }

  // The refusal is shown once the dialog is hidden and the history saved.
  QFile::remove(dir.file(kHistoryFile));
  bool visibleAtBox = true;
  bool savedAtBox = false;
  // Runs when the box is shown, capturing the dialog's visibility and the file's presence at that
  // moment rather than after the press returns.
  boxes.onShow = [&](const MessageRecorder::Entry&) {
    visibleAtBox = f2.isVisible();
    savedAtBox = historySaved();
  };
  f1.Button2->click();
  f2.Button1->click();
  EXPECT_EQ(browser.launches.size(), 2u);
  ASSERT_EQ(boxes.entries.size(), 1u);
  EXPECT_EQ(boxes.entries[0],
            (MessageRecorder::Entry{MessageRecorder::Kind::Message, u8("登録回数は1日に2回までです。")}));
  EXPECT_FALSE(visibleAtBox);
  EXPECT_TRUE(savedAtBox);
  EXPECT_FALSE(f2.isVisible());
  {
    // A fresh dialog reads the history from disk. Label33 keeps its design caption, untouched by
    // either registration.
    TForm2 restarted(&f1);
    EXPECT_EQ(restarted.Label31->text(), day1);
    EXPECT_EQ(restarted.Label32->text(), day1);
    EXPECT_EQ(restarted.Label33->text(), QStringLiteral("date3"));
  }

  // The next day admits two more; the older mark stays until the second.
  setDay(kDay2);
  f1.Button2->click();
  f2.Button1->click();
  EXPECT_EQ(browser.launches.size(), 3u);
  EXPECT_EQ(f2.Label31->text(), day2);
  EXPECT_EQ(f2.Label32->text(), day1);
  f1.Button2->click();
  f2.Button1->click();
  EXPECT_EQ(browser.launches.size(), 4u);
  EXPECT_EQ(boxes.entries.size(), 1u);
  TForm2 restarted(&f1);
  EXPECT_EQ(restarted.Label31->text(), day2);
  EXPECT_EQ(restarted.Label32->text(), day2);
  // The restarted dialog also restores the handle typed into the original one.
  EXPECT_EQ(restarted.Edit1->text(), QStringLiteral("handle"));
}

// ---- presses that stop before the limit ----

struct MissingCase {
  const char* name;
  // Applied after openFilled, so exactly one mandatory input is missing when Button1 is pressed.
  void (*spoil)(TForm1&, TForm2&);
};
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class PressWithSomethingMissing : public Windows, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(PressWithSomethingMissing, OnlyHidesTheDialog) {
  setDay(kDay1);
  openFilled();
  GetParam().spoil(f1, f2);
  ASSERT_TRUE(f2.isVisible());

  f2.Button1->click();

  EXPECT_FALSE(f2.isVisible());
  EXPECT_TRUE(browser.launches.empty());
  EXPECT_TRUE(boxes.entries.empty());
  // Both marks keep their design captions and no file appears, so a press missing an input does
  // not count against the daily limit.
  EXPECT_EQ(f2.Label31->text(), QStringLiteral("date1"));
  EXPECT_EQ(f2.Label32->text(), QStringLiteral("date2"));
  EXPECT_FALSE(QFileInfo::exists(dir.file(kHistoryFile)));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, PressWithSomethingMissing,
    ::testing::Values(MissingCase{"Handle", [](TForm1&, TForm2& f) { f.Edit1->clear(); }},
                      MissingCase{"Provider", [](TForm1&, TForm2& f) { f.Edit2->clear(); }},
                      MissingCase{"LineType", [](TForm1&, TForm2& f) { f.ComboBox1->setCurrentIndex(-1); }},
                      MissingCase{"NominalSpeed", [](TForm1&, TForm2& f) { f.ComboBox2->clearEditText(); }},
                      // The main window has no fastest result when the dialog is opened again.
                      MissingCase{"FastestResult",
                                  [](TForm1& m, TForm2&) {
                                    m.C2Click();
                                    // Reopening copies the now empty fastest result into the
                                    // dialog, leaving it visible for the press.
                                    m.Button2->click();
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// No browser installed: xdg-open exits with status 3 after the press has returned. The failure is
// shown, and the press still counts as one of the day's two.
TEST_F(Windows, RegistrationWithoutABrowserIsReportedAndStillCounts) {
  // This opener exits with status 3; valid() must hold before the test relies on it.
  qv::test::FakeOpener opener(3);
  ASSERT_TRUE(opener.valid());
  // As a result, browser.launches receives nothing in this test.
  qv::setBrowserSink(nullptr);  // the desktop's opener, not the recorder
  setDay(kDay1);
  openFilled();
  QTest::mouseClick(f2.Button1, Qt::LeftButton);
  EXPECT_FALSE(f2.isVisible());
  EXPECT_TRUE(historySaved());
  // The failure is reported only after the opener exits, well after the press returns, so the test
  // polls for up to ten seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.entries.empty(); }, 10000));
  EXPECT_EQ(
      boxes.entries[0],
      (MessageRecorder::Entry{
          MessageRecorder::Kind::Message,
          u8("EBrowserError ブラウザを起動できません (xdg-open の終了ステータス 3: 必要なツールが見つかりません)")}));
  // The opener still received the registration URL, with the handle as the first parameter.
  EXPECT_TRUE(opener.receivedUrl().startsWith(qv::resultsSiteBase() + "speed/dt/addt142.php?HDL=handle&"));
  TForm2 restarted(&f1);
  // A new dialog shows today's mark, so the failed launch used up one registration.
  EXPECT_EQ(restarted.Label31->text(), qv::ShortDateText(kDay1));
}

// ---- presses that get past the limit ----

struct PressCase {
  const char* name;
  const char* kbps;  // the main window's kbps text, copied into Label13
  bool browserFails;
  // Blocks the write only. The launch still happens, as the HistoryCannotBeWritten case expects.
  bool historyBlocked;  // a directory stands where "qvstatt.dat" goes
  const char* box;      // nullptr: none
  MessageRecorder::Kind boxKind;
  std::size_t launches;
  bool staysOpen;
  bool saved;
};
void PrintTo(const PressCase& c, std::ostream* os) { *os << c.name; }

class PressPastTheLimit : public Windows, public ::testing::WithParamInterface<PressCase> {};

TEST_P(PressPastTheLimit, UsesUpARegistrationWhateverHappensNext) {
  const PressCase& c = GetParam();
  setDay(kDay1);
  openFilled();
  f1.Edit43->setText(u8(c.kbps));
  // Reopening copies the changed kbps text into Label13 before the press.
  f1.Button2->click();
  if (c.browserFails)
    browser.failure = qv::PlatformError(qv::asSaid(u8("ブラウザを起動できません")), u8("EBrowserError"));
  if (c.historyBlocked) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(kHistoryFile));
  }

  f2.Button1->click();

  EXPECT_EQ(browser.launches.size(), c.launches);
  if (c.box) {
    ASSERT_EQ(boxes.entries.size(), 1u);
    EXPECT_EQ(boxes.entries[0], (MessageRecorder::Entry{c.boxKind, u8(c.box)}));
  } else {
    EXPECT_TRUE(boxes.entries.empty());
  }
  EXPECT_EQ(f2.isVisible(), c.staysOpen);
  // In every outcome, even UnreadableSpeed where nothing opens, the first mark is set to today.
  EXPECT_EQ(f2.Label31->text(), qv::ShortDateText(kDay1));
  EXPECT_EQ(historySaved(), c.saved);

  // The mark reaches the file with this save or the next one.
  if (c.historyBlocked) {
    // Removing the directory lets the next save write the file.
    ASSERT_TRUE(QDir(dir.path()).rmdir(kHistoryFile));
  }
  // Button2 saves the history without registering, which carries the in-memory mark to disk.
  if (!c.saved) f2.Button2->click();
  TForm2 restarted(&f1);
  EXPECT_EQ(restarted.Label31->text(), qv::ShortDateText(kDay1));
  // Label32 keeps its design caption, so one press used exactly one mark.
  EXPECT_EQ(restarted.Label32->text(), QStringLiteral("date2"));
}

// UnreadableSpeed fails before any launch and keeps the dialog open unsaved.
// HistoryCannotBeWritten fails after the launch, when the save is attempted.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PressPastTheLimit,
    ::testing::Values(
        PressCase{"Registers", "1234.5", false, false, nullptr, MessageRecorder::Kind::Message, 1, false, true},
        PressCase{"BrowserFails", "1234.5", true, false, "EBrowserError ブラウザを起動できません",
                  MessageRecorder::Kind::Message, 1, false, true},
        PressCase{"UnreadableSpeed", "1,234.5", false, false, "'1,234.5' は正しい浮動小数点数値ではありません.",
                  MessageRecorder::Kind::Error, 0, true, false},
        PressCase{"HistoryCannotBeWritten", "1234.5", false, true, "ファイル qvstatt.dat を作成できません.",
                  MessageRecorder::Kind::Error, 1, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the Web menu ----

struct WebCase {
  const char* name;
  void (*trigger)(TForm1&);
  const char* handle;    // Form2's handle field
  // Called only when non-null, so a case that opens nothing has no base to build.
  QByteArray (*base)();  // nullptr: nothing is opened
  const char* path;
  const char* box;  // nullptr: none
};
void PrintTo(const WebCase& c, std::ostream* os) { *os << c.name; }

class WebMenu : public Windows, public ::testing::WithParamInterface<WebCase> {};

TEST_P(WebMenu, OpensItsPage) {
  const WebCase& c = GetParam();
  // Shown for the MakerLabel case, whose trigger is a real mouse click on Label19 rather than an
  // action trigger.
  f1.show();
  f2.Edit1->setText(u8(c.handle));
  c.trigger(f1);
  if (c.base) {
    ASSERT_EQ(browser.launches.size(), 1u);
    // Every base must end with '/', because each path is appended without a separator, including
    // the empty one for MakerLabel.
    EXPECT_TRUE(c.base().endsWith('/'));
    EXPECT_EQ(browser.launches[0].url, c.base() + c.path);
  } else {
    EXPECT_TRUE(browser.launches.empty());
  }
  if (c.box) {
    ASSERT_EQ(boxes.entries.size(), 1u);
    EXPECT_EQ(boxes.entries[0], (MessageRecorder::Entry{MessageRecorder::Kind::Message, u8(c.box)}));
  } else {
    EXPECT_TRUE(boxes.entries.empty());
  }
}

void clickA1(TForm1& f) { f.A1->trigger(); }
void clickB1(TForm1& f) { f.B1->trigger(); }
void clickC1(TForm1& f) { f.C1->trigger(); }
void clickK1(TForm1& f) { f.K1->trigger(); }
void clickLabel19(TForm1& f) { QTest::mouseClick(f.Label19, Qt::LeftButton); }

// MyResults escapes spaces in the handle as '+'. An empty handle opens nothing and shows a box
// instead.
INSTANTIATE_TEST_SUITE_P(
    Items, WebMenu,
    ::testing::Values(
        WebCase{"ResultsDatabase", clickA1, "", qv::resultsSiteBase, "speed/index.php", nullptr},
        WebCase{"Search", clickC1, "", qv::resultsSiteBase, "speed/find1.htm", nullptr},
        WebCase{"MakerMenuItem", clickK1, "", qv::makerHomeUrl, "index.htm", nullptr},
        WebCase{"MakerLabel", clickLabel19, "", qv::makerHomeUrl, "", nullptr},
        WebCase{"MyResults", clickB1, "ab c", qv::resultsSiteBase, "speed/dt/mydata.php?HDL=ab+c", nullptr},
        WebCase{"MyResultsOfBlanks", clickB1, "  ", qv::resultsSiteBase, "speed/dt/mydata.php?HDL=++", nullptr},
        WebCase{"MyResultsWithoutHandle", clickB1, "", nullptr, "", "測定結果を登録してください。"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Windows, MyResultsUsesTheHandleFromTheHistory) {
  f2.Edit1->setText(u8("ねこ"));
  // Button2 saves the history, handle included, without registering, so the restarted dialog reads
  // the handle from disk.
  f2.Button2->click();
  TForm2 restarted(&f1);
  // Points the main window at the restarted dialog, so B1 takes the handle loaded from the
  // history.
  f1.setDialogs(&restarted, &f3, &f4);
  f1.B1->trigger();
  ASSERT_EQ(browser.launches.size(), 1u);
  EXPECT_EQ(browser.launches[0].url, qv::resultsSiteBase() + "speed/dt/mydata.php?HDL=%82%CB%82%B1");
  // Restores the fixture's dialog before restarted goes out of scope, so the main window never
  // keeps a pointer to a destroyed dialog.
  f1.setDialogs(&f2, &f3, &f4);
}

}  // namespace
