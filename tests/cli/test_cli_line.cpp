// quorvel-cli measure's line as a whole, through the real program: a pair refused before any
// connection, a log entry only for a line that nothing interrupted, loaded figures only beside a
// load that moved bytes, and every byte counted each way and kept within --max-bytes, as the
// servers count them.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

#include "tests/cli/cli_process.h"
#include "tests/cli/serve_process.h"
#include "tests/support/scripted_server.h"
#include "tests/support/upload_server.h"
#include "tests/support/workdir.h"

namespace {

using namespace Qt::StringLiterals;
using qv::test::ScriptedServer;
using qv::test::UploadServer;
using qvtest::runCli;

// A file served by byte ranges (a latency probe's one byte at once), the rest paced: `piece` bytes
// every `intervalMs`.
ScriptedServer::Reply rangedFile(const QByteArray& request, qsizetype size, qsizetype piece, int intervalMs) {
  qsizetype length = size;
  const qsizetype at = request.indexOf("Range: bytes=0-");
  if (at >= 0) length = std::min(size, request.mid(at + 15, request.indexOf('\r', at) - at - 15).toLongLong() + 1);
  ScriptedServer::Reply r;
  r.head = (at >= 0 ? "HTTP/1.0 206 Partial Content\r\n" : "HTTP/1.0 200 OK\r\n") +
           QByteArray("Content-Type: application/octet-stream\r\nContent-Length: ") + QByteArray::number(length) +
           "\r\n";
  if (at >= 0) {
    r.head += "Content-Range: bytes 0-" + QByteArray::number(length - 1) + '/' + QByteArray::number(size) + "\r\n";
  }
  r.head += "\r\n";
  r.body = QByteArray(length, 'x');
  if (length > 1) {
    r.delayMs = 5;
    r.headAlone = true;
    r.chunkBytes = piece;
    r.intervalMs = intervalMs;
  }
  return r;
}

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
    const auto r = runCli(QStringList{u"measure"_s, u"--no-capacity"_s} + pair + extra);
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
  const auto r = runCli({u"measure"_s, u"--no-capacity"_s, u"--format=json"_s, u"--rounds=1"_s, u"--pause=10"_s,
                         server.url(u"/large"_s), server.url(u"/small"_s)});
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
  const auto r = runCli({u"measure"_s, u"--no-capacity"_s, u"--format=json"_s, u"--rounds=1"_s, u"--pause=10"_s,
                         u"--log"_s, log, files.url(u"/large"_s), files.url(u"/small"_s), u"--upload"_s, up.url()},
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

// Every byte the line moved is counted, each way, as the servers count them: the probes, the
// timed transfers and the latency load of both directions. Within 1 %: what a transfer cut short
// left in the sockets' buffers, the replies to the uploads and the downloads' requests.
TEST(CliLineBytes, CountedEachWayAsTheServersCountThem) {
  ScriptedServer file;
  file.replyFor = [](const QByteArray& request) { return rangedFile(request, 32 << 20, 20000, 5); };
  // Fast enough that the bytes a cut transfer leaves in the buffers (some 100 KiB a connection)
  // weigh under the 1 %.
  UploadServer up(UploadServer::Script{.bytesPerSecond = 12 << 20});
  const auto r = runCli({u"measure"_s, u"--no-capacity"_s, u"--format=json"_s, u"--rounds=2"_s, u"--pause=10"_s,
                         u"--max-bytes=200000000"_s, file.url(u"/file"_s), u"--upload"_s, up.url()});
  ASSERT_FALSE(r.crashed);
  ASSERT_NE(r.exitCode, 1) << r.err.constData();
  qint64 uploaded = 0;
  for (const UploadServer::Upload& u : up.uploads()) uploaded += u.head.size() + u.received;
  const QJsonObject j = r.json();
  const double received = j[u"bytes_moved_download"].toDouble();
  const double sent = j[u"bytes_moved_upload"].toDouble();
  EXPECT_NEAR(received, file.bytesOut(), 0.01 * file.bytesOut()) << r.out.constData();
  EXPECT_NEAR(sent, uploaded, 0.01 * uploaded) << r.out.constData();
  EXPECT_EQ(j[u"bytes_moved"].toDouble(), received + sent);
  // The upload's own share is what its server took in.
  EXPECT_NEAR(j[u"upload"][u"bytes_moved"].toDouble(), uploaded, 0.01 * uploaded);
  // Both loads ran: their bytes are in the figures above.
  EXPECT_TRUE(j[u"latency"][u"loaded_download_ms"].isDouble()) << r.out.constData();
  EXPECT_TRUE(j[u"latency"][u"loaded_upload_ms"].isDouble()) << r.out.constData();
}

// Two files and --max-bytes, counted at the server: a run that cannot fit stops at the first bytes
// of its first download, naming the sizes; one that fits moves no more than the budget, its latency
// load included. With an upload the downloads keep to their half.
struct BudgetCase {
  const char* name;
  qint64 maxBytes;
  int rounds;
  bool upload;
  const char* says;  // nullptr: the run fits
};

class CliLineBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(CliLineBudget, TwoFilesKeepIt) {
  const BudgetCase& c = GetParam();
  ScriptedServer files;
  files.replyFor = [](const QByteArray& request) {
    return rangedFile(request, request.contains("/large") ? 2000000 : 200000, 20000, 5);
  };
  UploadServer up(UploadServer::Script{.bytesPerSecond = 4 << 20});
  QStringList args{u"measure"_s,
                   u"--no-capacity"_s,
                   u"--format=json"_s,
                   u"--pause=10"_s,
                   u"--rounds=%1"_s.arg(c.rounds),
                   u"--max-bytes=%1"_s.arg(c.maxBytes),
                   files.url(u"/large"_s),
                   files.url(u"/small"_s)};
  if (c.upload) args << u"--upload"_s << up.url();
  const auto r = runCli(args);
  ASSERT_FALSE(r.crashed);
  const QJsonObject j = r.json();
  const qint64 share = c.upload ? c.maxBytes / 2 : c.maxBytes;
  EXPECT_LE(files.bytesOut(), share) << r.err.constData();
  EXPECT_LE(j[u"bytes_moved_download"].toDouble(), share) << r.out.constData();
  qint64 uploaded = 0;
  for (const UploadServer::Upload& u : up.uploads()) uploaded += u.head.size() + u.received;
  EXPECT_LE(files.bytesOut() + uploaded, c.maxBytes);
  if (c.says) {
    EXPECT_EQ(j[u"outcome"][u"result"].toString(), u"error"_s) << r.out.constData();
    EXPECT_TRUE(r.errText().contains(QString::fromUtf8(c.says))) << r.err.constData();
    // Stopped at the first body bytes, not after the download.
    EXPECT_LT(files.bytesOut(), 200000);
  } else {
    EXPECT_NE(r.exitCode, 1) << r.err.constData();
    EXPECT_EQ(j[u"downloads"].toArray().size(), 2 * c.rounds);
  }
}

// Two fixed files larger than their share of the budget would fail every run: the exporter refuses
// the target at start, and --check-config too, with the figures. Without the upload they fit.
TEST(CliLineBudgetSplit, TwoFilesThatCannotFitAreRefusedAtStart) {
  ScriptedServer files;
  files.replyFor = [](const QByteArray& request) {
    return rangedFile(request, request.contains("/large") ? 2000000 : 200000, 20000, 5);
  };
  qvtest::WorkDir dir;
  const QString config = dir.file(u"exporter.json"_s);
  const auto write = [&](const QString& upload) {
    QFile f(config);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(
        uR"({"targets": [{"name": "office", "url1": "%1", "url2": "%2", "every": "30m", "max_bytes": 16000000%3}]})"_s
            .arg(files.url(u"/large"_s), files.url(u"/small"_s), upload)
            .toUtf8());
  };
  write(u", \"upload\": \"http://127.0.0.1:1/up\""_s);
  const QString figures =
      u"targets[0] (office): 5 downloads of 2000000 bytes (URL 1) and of 200000 bytes (URL 2) need 11040960 bytes, "
      "more than half of max bytes 16000000 (the upload keeps the other half)."_s;
  const auto check = runCli({u"serve"_s, u"--check-config"_s, u"--config"_s, config});
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_TRUE(check.errText().contains(figures)) << check.err.constData();
  qvtest::ServeProcess refused({u"--config"_s, config});
  EXPECT_FALSE(refused.listening());
  EXPECT_EQ(refused.waitForExit(), 1);
  EXPECT_TRUE(QString::fromUtf8(refused.err()).contains(figures)) << refused.err().constData();
  // What they asked of the server: one byte of each file, nothing more.
  EXPECT_LT(files.bytesOut(), 4 * 1000);

  write({});
  const auto fits = runCli({u"serve"_s, u"--check-config"_s, u"--config"_s, config});
  EXPECT_EQ(fits.exitCode, 0) << fits.err.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliLineBudget,
    ::testing::Values(
        BudgetCase{"TooSmall", 1000000, 5, false, "5 downloads of 2000000 bytes (URL 1) still to come after 0 bytes"},
        BudgetCase{"Fits", 3000000, 1, false, nullptr},
        BudgetCase{"HalfForTheUpload", 4000000, 1, true,
                   "more than the downloads' 2000000 of --max-bytes 4000000 (the upload keeps the rest)"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Phases, CliLineInterrupt, ::testing::Values(1, 4),
                         [](const auto& info) { return info.param == 1 ? "Probe" : "Load"; });

}  // namespace
