// One engine, two faces: the same ten timings through the window and through the command line
// give the same figures, the same estimate and the same log entry, and `history` reads back what
// both wrote.
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "linerun/linerun.h"
#include "linerun/measurerun.h"
#include "platform/messages.h"
#include "tests/cli/cli_process.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/scripted_ticks.h"
#include "tests/support/workdir.h"
#include "window/mainwindow.h"

namespace {

using qv::test::NginxFixture;

// Every download a little different, none of them odd enough for a verdict.
std::int64_t receiveMs(int u, int r) { return u == 0 ? 1000 + 7 * r : 100 + 3 * r; }

// Returns an empty array when the file cannot be opened, so a missing log fails the isEmpty and
// equality checks instead of throwing.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(BothFaces, SameTimingsGiveTheSameResultAndLogEntry) {
  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  // A 1,000,000-byte large file and a 100,000-byte small one.
  NginxFixture nginx({{QStringLiteral("large.jpg"), 1000000}, {QStringLiteral("small.jpg"), 100000}});
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  const QString url1 = nginx.url(QStringLiteral("large.jpg"));
  const QString url2 = nginx.url(QStringLiteral("small.jpg"));
  qvtest::WorkDir dir;
  // The fixed clock gives both runs the same start. The startedText match and the history time
  // check (2003-08-14T15:04:05) depend on it.
  qv::test::FixedClock clock;
  // Records message boxes; the window run must raise none.
  qv::MessageRecorder boxes;

  TForm1 form;
  {
    // Each run gets its own scripted ticks, so both see receiveMs from round 0. For example u 0, r
    // 2 gives 1014 ms, and u 1, r 2 gives 106 ms.
    qv::test::ScriptedTicks ticks;
    ticks.receiveMs = receiveMs;
    // 5 ms timers make the window's run quick.
    form.Timer1->setInterval(5);
    form.Timer2->setInterval(5);
    form.Edit1->setText(url1);
    form.Edit2->setText(url2);
    form.Button1->click();
    // Button1 is enabled again once the run ends; this waits up to 20 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Button1->isEnabled(); }, 20000));
  }
  ASSERT_TRUE(boxes.entries.empty()) << boxes.entries[0].text.toStdString();

  qv::cli::LineReport line;
  {
    qv::test::ScriptedTicks ticks;
    ticks.receiveMs = receiveMs;
    qv::cli::MeasureOptions options;
    options.url1 = url1;
    options.url2 = url2;
    options.pauseMs = 5;
    options.logFile = dir.file(QStringLiteral("cli-log.txt"));
    line = qv::cli::measureLine(
        {options, {}},
        [](const qv::cli::MeasureOptions& o) {
          qv::cli::MeasureRun run(o);
          return run.exec();
        },
        [] { return false; });
  }

  ASSERT_TRUE(line.download);
  const qv::cli::DirectionReport& report = *line.download;
  ASSERT_EQ(report.transfers.size(), 10u);
  // Transfers alternate large and small: i 3 gives u 1, r 1, compared with ReceiveMs[1][1].
  for (int i = 0; i < 10; ++i) {
    const int u = i % 2, r = i / 2;
    EXPECT_EQ(report.transfers[i].receiveMs, form.engine().measurements().ReceiveMs[u][r]) << i;
    EXPECT_EQ(report.transfers[i].rate, form.engine().measurements().Rate[u][r]) << i;
  }
  ASSERT_TRUE(report.result.speed && form.engine().result().speed);
  EXPECT_EQ(report.result.speed->kbps, form.engine().result().speed->kbps);
  EXPECT_EQ(report.kbpsText, form.Edit31->text());
  EXPECT_EQ(report.mbpsText, form.Edit32->text());
  EXPECT_EQ(report.startedText, form.Edit3->text());
  EXPECT_EQ(qv::cli::exitStatus(line), qv::cli::kExitAccepted);

  const QByteArray windowLog = readAll(dir.file(QStringLiteral("resultlog.txt")));
  ASSERT_FALSE(windowLog.isEmpty());
  // The command-line log must match the window's byte for byte.
  EXPECT_EQ(readAll(dir.file(QStringLiteral("cli-log.txt"))), windowLog);

  // Both read back alike, the time understood.
  for (const QString& log : {dir.file(QStringLiteral("resultlog.txt")), dir.file(QStringLiteral("cli-log.txt"))}) {
    // Each log is read back by the real program and must give one entry with the same URL, kbps
    // and time.
    const auto h = qvtest::runCli({QStringLiteral("history"), QStringLiteral("--format=json"), log});
    EXPECT_EQ(h.exitCode, 0) << h.err.constData();
    const QJsonArray entries = QJsonDocument::fromJson(h.out).array();
    ASSERT_EQ(entries.size(), 1) << h.out.constData();
    EXPECT_EQ(entries[0][u"url1"].toString(), url1);
    EXPECT_EQ(entries[0][u"kbps"].toDouble(), form.Edit31->text().toDouble());
    EXPECT_TRUE(entries[0][u"time"].toString().startsWith(u"2003-08-14T15:04:05")) << h.out.constData();
  }
}

}  // namespace
