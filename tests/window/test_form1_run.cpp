// Whole measurement runs through the main window against nginx on loopback. The tick counter is
// scripted (5 ms to connect, 1000 ms for URL 1 and 100 ms for URL 2), so the figures and verdicts do not depend on how fast the machine is; the bytes, the
// HTTP exchange and the timers are real (intervals shortened).
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/messages.h"
#include "platform/sjis.h"
#include "platform/tick.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/scripted_ticks.h"
#include "tests/support/workdir.h"
#include "window/mainwindow.h"

namespace {

using qv::MessageRecorder;
using qv::test::NginxFixture;

// Sizes in bytes of the served files; the expected byte fields and speeds below follow from them.
constexpr int kLarge = 1000000;
constexpr int kSmall = 100000;

// The window is built with the fixture, before SetUp starts nginx, so SetUp only has to fill its
// URL fields.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
    nginx = std::make_unique<NginxFixture>(QList<NginxFixture::File>{{QStringLiteral("large.jpg"), kLarge},
                                                                     {QStringLiteral("small.jpg"), kSmall},
                                                                     {QStringLiteral("other.jpg"), 1200000}});
    ASSERT_TRUE(nginx->running()) << nginx->errorText().toStdString();
    // ScriptedTicks picks each scripted time from the run's position, UrlIndex and Repetition;
    // this lambda reads them from this fixture's form, so another window needs its own.
    ticks.position = [this] {
      const qv::RunState& run = form.engine().runState();
      return std::pair{run.UrlIndex, run.Repetition};
    };
    // Short pauses between downloads; the figures do not depend on them because the ticks are
    // scripted.
    form.Timer1->setInterval(5);
    form.Timer2->setInterval(5);
    form.Edit1->setText(nginx->url(QStringLiteral("large.jpg")));
    form.Edit2->setText(nginx->url(QStringLiteral("small.jpg")));
  }

  // A run is over when Button1 is enabled again.
  bool waitForIdle() {
    return QTest::qWaitFor([&] { return form.Button1->isEnabled(); }, 20000);
  }

  // Empty when no run has written the log, as after a disturbed run.
  QByteArray log() const {
    QFile f(dir.file(QStringLiteral("resultlog.txt")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  qvtest::WorkDir dir;
  qv::test::FixedClock clock;
  qv::test::ScriptedTicks ticks;
  MessageRecorder boxes;
  std::unique_ptr<NginxFixture> nginx;
  TForm1 form;
};

TEST_F(RunTest, CompleteRunShowsLogsAndBecomesTheFastest) {
  form.Button1->click();
  // The first download is done when the click returns; the rest run from the timers.
  EXPECT_EQ(form.Edit13->text(), QString::number(kLarge));
  EXPECT_FALSE(form.Button1->isEnabled());
  EXPECT_FALSE(form.E1->isEnabled());
  ASSERT_TRUE(waitForIdle());

  // The streamed entry is evaluated only when the expectation fails, that is, when an entry
  // exists.
  EXPECT_TRUE(boxes.entries.empty()) << boxes.entries[0].text.toStdString();
  EXPECT_EQ(form.statusText(), QStringLiteral("測定終了"));
  EXPECT_EQ(form.ProgressBar1->value(), 100);
  EXPECT_EQ(form.Edit3->text(), QStringLiteral("2003/08/14(木) 15:04:05"));
  // Per row: connect ms, receive ms, bytes, then bytes per second, which is 1000000 / 1000 ms and
  // 100000 / 100 ms, both 1000000 byte/s.
  const std::vector<std::pair<QLineEdit*, const char*>> fields{
      {form.Edit11, "5"},
      {form.Edit12, "1000"},
      {form.Edit13, "1000000"},
      {form.Edit14, "1000000"},
      {form.Edit21, "5"},
      {form.Edit22, "100"},
      {form.Edit23, "100000"},
      {form.Edit24, "1000000"},
      // (1000000 - 100000) / (1000 - 100) ms = 1000000 byte/s = 7812.5 kbps = 7.629 Mbps
      {form.Edit31, "7812.5"},
      {form.Edit32, "7.629"},
      {form.Edit41, "127.0.0.1:"},
      {form.Edit42, "2003/08/14(木) 15:04:05"},
      {form.Edit43, "7812.5"},
      {form.Edit44, "7.629"}};
  for (const auto& [edit, text] : fields) {
    // Host and port as parsed from URL 1; the port nginx got is known only at run time.
    if (edit == form.Edit41) EXPECT_EQ(edit->text(), QStringLiteral("127.0.0.1:%1").arg(nginx->port()));
    else EXPECT_EQ(edit->text(), QString::fromUtf8(text)) << edit->objectName().toStdString() << text;
  }
  // Download 10 is not shown: the URL 2 row holds the fourth repetition. The table has the fifth.
  EXPECT_EQ(static_cast<double>(form.engine().measurements().ReceiveMs[1][4]), 100.0);
  EXPECT_EQ(form.engine().runState().DisturbanceMark, qv::kMarkNone);

  // Shift JIS with CRLF line ends: the URL line, the time with both speeds, then an empty line.
  const QByteArray expected =
      qv::sjis::encode(QStringLiteral("URL1:,%1,URL2:,%2\r\n2003/08/14(木) 15:04:05,7812.5kbps,7.629Mbps\r\n\r\n")
                           .arg(form.Edit1->text(), form.Edit2->text()));
  EXPECT_EQ(log(), expected);
}

// The fastest result goes through the state file's bytes and is read again by the next run, in
// whatever system locale the tests run (see the locale runs in tests/CMakeLists.txt).
TEST_F(RunTest, FastestResultSurvivesARestartAndTheNextRunReadsIt) {
  form.Button1->click();
  ASSERT_TRUE(waitForIdle());
  const QString fastest = form.Edit43->text();
  ASSERT_FALSE(fastest.isEmpty());
  ASSERT_NE(fastest, QStringLiteral("0"));
  // Closing writes the state file to the working directory.
  ASSERT_TRUE(form.close());

  // A second window in the same directory reads the saved state when constructed, so Edit43 shows
  // the stored result before any run.
  TForm1 restarted;
  // The tick script must follow the new window's run position.
  ticks.position = [&] {
    const qv::RunState& run = restarted.engine().runState();
    return std::pair{run.UrlIndex, run.Repetition};
  };
  restarted.Timer1->setInterval(5);
  restarted.Timer2->setInterval(5);
  EXPECT_EQ(restarted.Edit43->text(), fastest);
  restarted.Button1->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return restarted.Button1->isEnabled(); }, 20000));
  EXPECT_TRUE(boxes.entries.empty()) << boxes.entries[0].text.toStdString();
  EXPECT_EQ(restarted.Edit31->text(), fastest);
  EXPECT_EQ(restarted.Edit43->text(), fastest) << "an equal speed does not replace it";
}

// The mark is set after the first download, while the timers run the rest; the run still ends,
// then shows one box and leaves the speed fields, the fastest result and the log untouched.
TEST_F(RunTest, DisturbedRunShowsNothingAndLogsNothing) {
  form.Button1->click();
  Q_EMIT form.Help1->aboutToShow();
  ASSERT_TRUE(waitForIdle());
  EXPECT_EQ(form.statusText(), QStringLiteral("測定終了"));
  ASSERT_EQ(boxes.entries.size(), 1u);
  EXPECT_EQ(boxes.entries[0].text, QStringLiteral("測定中に操作をしないでください。\nもう一度測定してください。"));
  EXPECT_TRUE(form.Edit31->text().isEmpty());
  EXPECT_TRUE(form.Edit32->text().isEmpty());
  EXPECT_EQ(form.Edit43->text(), QStringLiteral("0"));
  EXPECT_TRUE(log().isEmpty());
}

TEST_F(RunTest, EditingUrl1MidRunChangesTheRemainingDownloads) {
  form.Button1->click();
  // The click returned after the first URL 1 download; the later ones read Edit1 again and fetch
  // other.jpg, whose 1200000 bytes Edit13 shows.
  form.Edit1->setText(nginx->url(QStringLiteral("other.jpg")));
  ASSERT_TRUE(waitForIdle());
  EXPECT_EQ(form.Edit13->text(), QStringLiteral("1200000"));
  // The log has the texts as they stand at the end, not what was measured first.
  EXPECT_TRUE(log().contains("other.jpg"));
}

TEST_F(RunTest, ErrorStatusStopsTheRunWithTheStatusLine) {
  // A file nginx does not serve: the first URL 2 download gets a 404, whose status line the error
  // box shows.
  form.Edit2->setText(nginx->url(QStringLiteral("missing.jpg")));
  form.Button1->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.entries.empty(); }, 20000));
  EXPECT_EQ(boxes.entries[0],
            (MessageRecorder::Entry{MessageRecorder::Kind::Error, QStringLiteral("HTTP/1.1 404 Not Found.")}));
  // The status still names the step that failed, and the run waits disabled until D1 is triggered.
  EXPECT_EQ(form.statusText(), QStringLiteral("URL 2の1回目を測定中"));
  EXPECT_FALSE(form.Button1->isEnabled());
  EXPECT_FALSE(form.Timer1->isActive());
  form.D1->trigger();
  EXPECT_TRUE(form.Button1->isEnabled());
  EXPECT_TRUE(form.E1->isEnabled());
}

TEST_F(RunTest, InterruptDuringAPauseReallyStopsAndANewRunIsClean) {
  form.Button1->click();
  // The first download is done when the click returns; Timer2 is armed for the pause before the
  // next.
  ASSERT_TRUE(form.Timer2->isActive());
  // The mark is set before D1, so the new run also shows that a start clears it.
  Q_EMIT form.File1->aboutToShow();
  form.D1->trigger();
  EXPECT_TRUE(form.Button1->isEnabled());
  EXPECT_FALSE(form.Timer2->isActive());
  QTest::qWait(50);  // ten timer intervals: nothing may start
  EXPECT_TRUE(form.Edit21->text().isEmpty());
  // Stopping leaves the status text of the last step.
  EXPECT_EQ(form.statusText(), QStringLiteral("URL 1の1回目を測定中"));

  form.Button1->click();
  ASSERT_TRUE(waitForIdle());
  EXPECT_TRUE(boxes.entries.empty());
  EXPECT_EQ(form.ProgressBar1->value(), 100);
  // One run, one entry.
  EXPECT_EQ(log().count("URL1:,"), 1);
}

TEST_F(RunTest, FromAFreshStartTheKeyboardAloneRunsAWholeMeasurement) {
  const QString url1 = form.Edit1->text();
  const QString url2 = form.Edit2->text();
  // Cleared and typed again, to show that a fresh window's focus starts in Edit1 and that Enter
  // starts the run.
  form.Edit1->clear();
  form.Edit2->clear();
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &form; }));

  // URL 1, Tab, URL 2, Enter: each key to whatever has the focus.
  QTest::keyClicks(QApplication::focusWidget(), url1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QTest::keyClicks(QApplication::focusWidget(), url2);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(waitForIdle());

  EXPECT_EQ(form.Edit1->text(), url1);
  EXPECT_EQ(form.Edit2->text(), url2);
  EXPECT_TRUE(boxes.entries.empty()) << boxes.entries[0].text.toStdString();
  EXPECT_EQ(form.statusText(), QStringLiteral("測定終了"));
  EXPECT_EQ(form.ProgressBar1->value(), 100);
  EXPECT_EQ(form.Edit31->text(), QStringLiteral("7812.5"));
  EXPECT_EQ(form.Edit43->text(), QStringLiteral("7812.5"));
}

// Its own nginx at 100 kB/s, so the 200 ms timer fires during the first download.
TEST(RunInterrupt, DuringADownloadEndsItWithTheCancelError) {
  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  qvtest::WorkDir dir;
  MessageRecorder boxes;
  // 100 kB/s: the large file would take ten seconds.
  NginxFixture slow({{QStringLiteral("large.jpg"), kLarge}, {QStringLiteral("small.jpg"), kSmall}}, 100000);
  ASSERT_TRUE(slow.running()) << slow.errorText().toStdString();
  TForm1 form;
  form.Edit1->setText(slow.url(QStringLiteral("large.jpg")));
  form.Edit2->setText(slow.url(QStringLiteral("small.jpg")));
  // click() returns only after that download has ended; here D1, triggered from inside it, ends it
  // with the cancel error as the only box.
  QTimer::singleShot(200, &form, [&] { form.D1->trigger(); });
  form.Button1->click();
  ASSERT_EQ(boxes.entries.size(), 1u);
  EXPECT_EQ(boxes.entries[0],
            (MessageRecorder::Entry{MessageRecorder::Kind::Error, QStringLiteral("Socket capture aborted.")}));
  EXPECT_TRUE(form.Button1->isEnabled());
  EXPECT_FALSE(form.Timer1->isActive());
  EXPECT_FALSE(form.Timer2->isActive());
  // Nothing from the cancelled download reaches the result fields.
  EXPECT_TRUE(form.Edit11->text().isEmpty());
}

}  // namespace
