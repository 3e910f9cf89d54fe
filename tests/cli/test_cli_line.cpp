// quorvel-cli measure's line as a whole, through the real program: a pair refused before any
// connection, a log entry only for a line that nothing interrupted, and loaded figures only beside
// a load that moved bytes.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

#include "tests/cli/cli_process.h"
#include "tests/support/scripted_server.h"
#include "tests/support/upload_server.h"
#include "tests/support/workdir.h"

namespace {

using namespace Qt::StringLiterals;
using qv::test::ScriptedServer;
using qv::test::UploadServer;
using qvtest::runCli;

bool hasWarning(const QJsonObject& direction, const QString& code) {
  for (const QJsonValue& w : direction[u"warnings"].toArray()) {
    if (w[u"code"].toString() == code) return true;
  }
  return false;
}

// The pair's rules refuse two hosts; the program says so before it connects anywhere, the latency
// probes at rest and an --upload included.
TEST(CliLine, ARefusedPairConnectsNowhere) {
  QTcpServer listening;
  ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
  int accepted = 0;
  QObject::connect(&listening, &QTcpServer::newConnection, &listening, [&] {
    while (QTcpSocket* s = listening.nextPendingConnection()) {
      ++accepted;
      s->deleteLater();
    }
  });
  const quint16 port = listening.serverPort();
  const QStringList pair{u"http://127.0.0.1:%1/a.jpg"_s.arg(port), u"http://localhost:%1/b.jpg"_s.arg(port)};
  for (const QStringList& extra : {QStringList{}, QStringList{u"--format=openmetrics"_s},
                                   QStringList{u"--upload"_s, u"http://127.0.0.1:%1/up"_s.arg(port)}}) {
    const auto r = runCli(QStringList{u"measure"_s} + pair + extra);
    EXPECT_EQ(r.exitCode, 1) << extra.join(u' ').toStdString();
    EXPECT_EQ(r.errText(), u"Error: URL1 and URL2 must be on the same host.\n"_s);
  }
  listening.waitForNewConnection(100);
  QCoreApplication::processEvents();
  EXPECT_EQ(accepted, 0);
}

// The load's transfers stall after their first kilobyte: the probes beside them timed an idle line.
// No loaded latency, no responsiveness, and a warning says why; the idle figures stay.
TEST(CliLine, NoLoadNoLoadedFigure) {
  ScriptedServer server;
  server.replyFor = [](const QByteArray& request) {
    ScriptedServer::Reply r = ScriptedServer::ok(QByteArray(request.contains("/large") ? 400000 : 100000, 'x'));
    r.delayMs = 5;
    // Longer ranges than a latency probe's one byte are the load's.
    if (request.contains("Range: bytes=0-") && !request.contains("Range: bytes=0-0\r\n")) {
      r.cutAfter = r.head.size() + 1000;
      r.end = ScriptedServer::End::Stall;
    } else {
      r.headAlone = true;
      r.chunkBytes = 20000;
      r.intervalMs = 5;
    }
    return r;
  };
  const auto r = runCli({u"measure"_s, u"--format=json"_s, u"--rounds=1"_s, u"--pause=10"_s, server.url(u"/large"_s),
                         server.url(u"/small"_s)});
  ASSERT_FALSE(r.crashed);
  ASSERT_NE(r.exitCode, 1) << r.err.constData();
  const QJsonObject j = r.json();
  EXPECT_TRUE(j[u"latency"][u"loaded_download_ms"].isNull()) << r.out.constData();
  EXPECT_TRUE(j[u"responsiveness"][u"download_rpm"].isNull());
  EXPECT_TRUE(j[u"latency"][u"idle_ms"].isDouble());
  EXPECT_TRUE(hasWarning(j, u"no_load"_s)) << r.out.constData();
  EXPECT_FALSE(hasWarning(j, u"bufferbloat"_s));
}

// Ctrl-C while the upload runs, after downloads that the window would have logged: the line was
// interrupted, so nothing is logged. Sent when the upload server sees the n-th body begin: 1 the
// upload's probe, 4 its load (after the probe and one round of two timed uploads).
class CliLineInterrupt : public ::testing::TestWithParam<int> {};

TEST_P(CliLineInterrupt, DuringTheUploadLogsNothing) {
  qvtest::WorkDir dir;
  const QString log = dir.file(u"log.txt"_s);
  ScriptedServer files;
  qvtest::serveTwoFiles(files);
  UploadServer up(UploadServer::Script{.bytesPerSecond = 4 << 20});
  bool signalled = false;
  QTimer watch;
  watch.setInterval(2);
  const auto r = runCli({u"measure"_s, u"--format=json"_s, u"--rounds=1"_s, u"--pause=10"_s, u"--log"_s, log,
                         files.url(u"/large"_s), files.url(u"/small"_s), u"--upload"_s, up.url()},
                        [&](QProcess& p) {
                          QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
                            int bodies = 0;
                            for (const UploadServer::Upload& u : up.uploads()) bodies += u.declared > 0 ? 1 : 0;
                            if (signalled || bodies < GetParam()) return;
                            signalled = true;
                            ::kill(static_cast<pid_t>(p.processId()), SIGINT);
                          });
                          watch.start();
                        });
  ASSERT_TRUE(signalled) << r.err.constData();
  ASSERT_FALSE(r.crashed);
  EXPECT_EQ(r.exitCode, 130) << r.err.constData();
  EXPECT_FALSE(QFile::exists(log));
  const QJsonObject j = r.json();
  EXPECT_EQ(j[u"downloads"].toArray().size(), 2) << r.out.constData();
  EXPECT_EQ(j[u"upload"][u"outcome"][u"result"].toString(), u"interrupted"_s) << r.out.constData();
}

INSTANTIATE_TEST_SUITE_P(Phases, CliLineInterrupt, ::testing::Values(1, 4),
                         [](const auto& info) { return info.param == 1 ? "Probe" : "Load"; });

}  // namespace
