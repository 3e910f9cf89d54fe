// quorvel-cli measure as a script runs it: the real program against real servers on loopback.
#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <fcntl.h>
#include <unistd.h>

#include "tests/cli/cli_process.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/workdir.h"

namespace {

using qv::test::NginxFixture;
using qv::test::ScriptedServer;
using qvtest::runCli;

QByteArray body(qsizetype size) { return QByteArray(size, 'x'); }

// Serves /large and /small like a line: each reply after delayMs, then `piece` bytes of body per
// interval by the clock.
void serveTwoFiles(ScriptedServer& server, qsizetype large, qsizetype small, int delayMs, qsizetype piece,
                   int intervalMs) {
  server.replyFor = [=](const QByteArray& request) {
    ScriptedServer::Reply r = ScriptedServer::ok(body(request.contains("/large") ? large : small));
    r.delayMs = delayMs;
    r.headAlone = true;
    r.chunkBytes = piece;
    r.intervalMs = intervalMs;
    return r;
  };
}

TEST(CliProgram, HelpAndVersion) {
  const auto version = runCli({QStringLiteral("--version")});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "quorvel-cli 1.43\n");
  for (const QStringList& args : {QStringList{QStringLiteral("--help")},
                                  QStringList{QStringLiteral("measure"), QStringLiteral("--help")},
                                  QStringList{QStringLiteral("history"), QStringLiteral("--help")}}) {
    const auto help = runCli(args);
    EXPECT_EQ(help.exitCode, 0) << args.join(u' ').toStdString();
    EXPECT_TRUE(help.out.startsWith("Usage: quorvel-cli ")) << help.out.constData();
  }
  const auto wrong = runCli({QStringLiteral("measure"), QStringLiteral("http://h/a"), QStringLiteral("http://h/b"),
                             QStringLiteral("http://h/c")});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_TRUE(wrong.errText().contains(u"measure takes URL, or URL1 and URL2"));
  // The pair's rules speak as the window's status bar does; nothing is measured or printed.
  const auto hosts = runCli({QStringLiteral("measure"), QStringLiteral("http://a/x"), QStringLiteral("https://b/y")});
  EXPECT_EQ(hosts.exitCode, 1);
  EXPECT_EQ(hosts.errText(), QStringLiteral("エラー：URL1とURL2を同じホストにしてください。\n"));
  EXPECT_TRUE(hosts.out.isEmpty());
}

// A run that reaches its final stage is logged; when the log cannot be written that is an error,
// and the result is printed all the same.
TEST(CliLog, AFailedLogIsAnErrorAfterTheResult) {
  qvtest::WorkDir dir;
  ScriptedServer server;
  serveTwoFiles(server, 400000, 100000, 5, 20000, 5);
  const QStringList urls{server.url(QStringLiteral("/large")), server.url(QStringLiteral("/small"))};
  const QString log = dir.file(QStringLiteral("log.txt"));
  const auto ok = runCli(QStringList{QStringLiteral("measure"), QStringLiteral("--pause=5"), QStringLiteral("--format=json"),
                                     QStringLiteral("--log"), log} + urls);
  ASSERT_TRUE(ok.json()[u"estimate"].isObject()) << ok.out.constData() << ok.err.constData();
  QFile written(log);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray entry = written.readAll();
  EXPECT_TRUE(entry.startsWith("URL1:," + urls[0].toUtf8() + ",URL2:," + urls[1].toUtf8() + "\r\n")) << entry.constData();
  EXPECT_TRUE(entry.endsWith("Mbps\r\n\r\n"));

  const QString folder = dir.path();  // a folder cannot be opened for appending
  const auto failed = runCli(QStringList{QStringLiteral("measure"), QStringLiteral("--pause=5"),
                                         QStringLiteral("--format=json"), QStringLiteral("--log"), folder} + urls);
  EXPECT_EQ(failed.exitCode, 1);
  // After the progress lines, the window's error box words.
  EXPECT_TRUE(failed.errText().endsWith(QStringLiteral("\nファイル %1 は開けません.\n").arg(folder))) << failed.err.constData();
  EXPECT_TRUE(failed.json()[u"estimate"].isObject());
  EXPECT_EQ(failed.json()[u"log_error"].toString(), QStringLiteral("ファイル %1 は開けません.").arg(folder));
}

// A line of 4000 KiB/s, paced in 100 ms writes: URL 1 is nine writes, URL 2 two. Both stay within
// the first second's worth of bytes: beyond it nginx holds a write back until its whole-second
// reckoning allows it, which slows the pace.
TEST(CliPaced, EstimateIsWithinThreePercentOfThePace) {
  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  constexpr qint64 kRate = 4096000;
  constexpr qint64 kWrite = kRate * 100 / 1000;
  NginxFixture nginx({{QStringLiteral("large.jpg"), 9 * kWrite}, {QStringLiteral("small.jpg"), 2 * kWrite}}, kRate);
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  const double paceKbps = kRate * 8.0 / 1024.0;
  // On a loaded machine nginx now and then holds a write back for a whole interval, and the
  // line then really was slower: a second and third run show whether that was all.
  qvtest::CliResult r;
  QJsonObject j;
  double kbps = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    r = runCli({QStringLiteral("measure"), QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--pause"),
                QStringLiteral("50"), nginx.url(QStringLiteral("large.jpg")), nginx.url(QStringLiteral("small.jpg"))});
    ASSERT_FALSE(r.crashed);
    j = r.json();
    kbps = j[u"estimate"][u"kbps"].toDouble();
    if (std::abs(kbps - paceKbps) <= paceKbps * 0.03) break;
    std::cerr << "run " << attempt + 1 << " off the pace: " << r.out.constData();
  }
  EXPECT_NEAR(kbps, paceKbps, paceKbps * 0.03) << r.out.constData();
  EXPECT_EQ(r.exitCode, 0) << r.out.constData();
  EXPECT_EQ(j[u"outcome"][u"result"].toString(), QStringLiteral("accepted"));
  EXPECT_EQ(j[u"schema"].toInt(), 1);
  EXPECT_EQ(j[u"host"].toString(), QStringLiteral("127.0.0.1:%1").arg(nginx.port()));
  const QJsonArray downloads = j[u"downloads"].toArray();
  ASSERT_EQ(downloads.size(), 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(downloads[i][u"url"].toInt(), i % 2 + 1);
    EXPECT_EQ(downloads[i][u"bytes"].toInt(), i % 2 == 0 ? 9 * kWrite : 2 * kWrite);
  }
  EXPECT_TRUE(QDateTime::fromString(j[u"start"].toString(), Qt::ISODate).isValid()) << r.out.constData();
  // One progress line per download on stderr, no bar in a pipe.
  EXPECT_EQ(r.err.count("download "), 10);
  EXPECT_FALSE(r.err.contains('\r'));
}

// A server that waits 150 ms before every reply and then sends 8 KiB every 4 ms: the overhead
// is the intercept of receive time over size, the 150 ms.
TEST(CliOverhead, MatchesTheServersFixedDelay) {
  constexpr int kDelayMs = 150;
  constexpr qsizetype kPiece = 8192;
  ScriptedServer server;
  serveTwoFiles(server, 40 * kPiece, 8 * kPiece, kDelayMs, kPiece, 4);
  const auto r = runCli({QStringLiteral("measure"), QStringLiteral("--format=json"), QStringLiteral("--pause=20"),
                         server.url(QStringLiteral("/large")), server.url(QStringLiteral("/small"))});
  const QJsonObject j = r.json();
  ASSERT_TRUE(j[u"overhead_ms"].isDouble()) << r.out.constData() << r.err.constData();
  EXPECT_NEAR(j[u"overhead_ms"].toDouble(), kDelayMs, 5.0) << r.out.constData();
  EXPECT_EQ(j[u"downloads"].toArray().size(), 10);
}

struct ExitCase {
  const char* name;
  std::function<ScriptedServer::Reply()> reply;  // none: nothing listens
  int exitCode;
  const char* stderrText;  // contained
  const char* result;
  int test;  // the per-download test that ended the run, 0 for none
};

class CliExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(CliExit, StatusFollowsTheServer) {
  const ExitCase& c = GetParam();
  std::unique_ptr<ScriptedServer> server;
  QString url1, url2;
  if (c.reply) {
    server = std::make_unique<ScriptedServer>(c.reply());
    url1 = server->url(QStringLiteral("/large"));
    url2 = server->url(QStringLiteral("/small"));
  } else {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    url1 = QStringLiteral("http://127.0.0.1:%1/large").arg(closed.serverPort());
    url2 = QStringLiteral("http://127.0.0.1:%1/small").arg(closed.serverPort());
  }
  const auto r = runCli({QStringLiteral("measure"), QStringLiteral("--format"), QStringLiteral("json"),
                         QStringLiteral("--pause"), QStringLiteral("10"), url1, url2});
  ASSERT_FALSE(r.crashed);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out.constData() << r.err.constData();
  EXPECT_TRUE(r.errText().contains(QString::fromUtf8(c.stderrText))) << r.err.constData();
  const QJsonObject outcome = r.json()[u"outcome"].toObject();
  EXPECT_EQ(outcome[u"result"].toString(), QString::fromUtf8(c.result)) << r.out.constData();
  EXPECT_EQ(outcome[u"test"].toInt(), c.test);
}

ScriptedServer::Reply delayed(ScriptedServer::Reply r) {
  r.delayMs = 20;
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, CliExit,
    ::testing::Values(
        ExitCase{"NotFound", [] { return ScriptedServer::status("HTTP/1.0 404 Not Found"); }, 1,
                 "HTTP/1.0 404 Not Found.", "error", 0},
        ExitCase{"Reset",
                 [] {
                   ScriptedServer::Reply r = ScriptedServer::ok(body(100000));
                   r.cutAfter = 10;
                   r.end = ScriptedServer::End::Reset;
                   return r;
                 },
                 1, "Connection reset by peer.", "error", 0},
        ExitCase{"Refused", nullptr, 1, "Connection Failed.", "error", 0},
        // Both files the same size: the fourth download's size test ends the run.
        ExitCase{"SizeTestEnds", [] { return delayed(ScriptedServer::ok(body(10000))); }, 2, "", "ended", 4}),
    [](const auto& info) { return std::string(info.param.name); });

// The same ended run as text and as CSV: the window's Japanese texts, as UTF-8.
TEST(CliFormats, TextAndCsvCarryTheOutcome) {
  ScriptedServer server(delayed(ScriptedServer::ok(body(10000))));
  const QStringList urls{server.url(QStringLiteral("/large")), server.url(QStringLiteral("/small"))};
  const auto text = runCli(QStringList{QStringLiteral("measure"), QStringLiteral("--pause=10")} + urls);
  EXPECT_EQ(text.exitCode, 2);
  const QString out = QString::fromUtf8(text.out);
  EXPECT_TRUE(out.contains(u"Result    ended by test 4: ファイル選択不正\n"
                           u"          ファイルサイズの差が小さすぎます\n"
                           u"          ファイルを変更してください。\n"))
      << text.out.constData();
  EXPECT_TRUE(out.contains(u"\n       4    2  ")) << text.out.constData();  // the fourth download's row
  EXPECT_FALSE(out.contains(u"Estimate"));

  const auto csv = runCli(QStringList{QStringLiteral("measure"), QStringLiteral("--pause=10"),
                                      QStringLiteral("--format=csv")} + urls);
  EXPECT_EQ(csv.exitCode, 2);
  const QList<QByteArray> lines = csv.out.split('\n');
  ASSERT_GE(lines.size(), 3) << csv.out.constData();
  EXPECT_EQ(lines[0], "start,start_text,url1,url2,host,rounds,downloads,kbps,mbps,overhead_ms,fastest_bytes_per_sec,"
                      "slowest_bytes_per_sec,result,code,text,latency_ms,interval_low_kbps,interval_high_kbps,"
                      "server_address,address_family,bytes_moved,warnings\r");
  EXPECT_TRUE(csv.out.contains(",5,4,,,,")) << csv.out.constData();
  EXPECT_TRUE(csv.out.contains(",ended,4,\"ファイルサイズの差が小さすぎます\nファイルを変更してください。\","))
      << csv.out.constData();
}

// On a terminal the download in progress has a live bar: bytes, total and rate, redrawn in place.
TEST(CliProgress, LiveBarOnATerminalOnly) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminal here";
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const QString terminal = QString::fromLocal8Bit(::ptsname(master));
  ScriptedServer server;
  serveTwoFiles(server, 400000, 40000, 10, 10000, 20);
  const auto r = runCli({QStringLiteral("measure"), QStringLiteral("--rounds=1"), QStringLiteral("--pause=10"),
                         server.url(QStringLiteral("/large")), server.url(QStringLiteral("/small"))},
                        {}, [&](QProcess& p) { p.setStandardErrorFile(terminal); });
  QByteArray shown;
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char buf[4096];
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) shown.append(buf, n);
  ::close(master);
  EXPECT_NE(r.exitCode, 1) << r.out.constData();
  // "\r" + status + bar + "KiB / 390.6 KiB  ... KiB/s" + erase to the end of the line.
  EXPECT_TRUE(QString::fromUtf8(shown).contains(u"\rURL 1の1回目を測定中 [")) << shown.constData();
  EXPECT_TRUE(shown.contains(" / 390.6 KiB  ")) << shown.constData();
  EXPECT_TRUE(shown.contains("/s\x1b[K")) << shown.constData();
  EXPECT_TRUE(shown.contains("download 1/2  URL 1")) << shown.constData();
}

// Ctrl-C while URL 2 trickles in: the download is dropped at once, the first row is printed and
// nothing is logged.
TEST(CliInterrupt, CtrlCMidDownloadEndsAtOnce) {
  qvtest::WorkDir dir;
  ScriptedServer server;
  server.replyFor = [](const QByteArray& request) {
    if (request.contains("/large")) return delayed(ScriptedServer::ok(body(100000)));
    ScriptedServer::Reply slow = ScriptedServer::ok(body(1000000));
    slow.chunkBytes = 1000;
    slow.intervalMs = 50;
    return slow;
  };
  qint64 killedAt = -1;
  QElapsedTimer clock;
  clock.start();
  const auto r = runCli({QStringLiteral("measure"), QStringLiteral("--format=json"), QStringLiteral("--pause=10"),
                         QStringLiteral("--log"), dir.file(QStringLiteral("log.txt")),
                         server.url(QStringLiteral("/large")), server.url(QStringLiteral("/small"))},
                        [&](QProcess& p) {
                          server.onRequest = [&] {
                            if (server.requestCount() != 2) return;
                            // Well inside the body of URL 2.
                            QTimer::singleShot(200, &server, [&] {
                              killedAt = clock.elapsed();
                              ::kill(static_cast<pid_t>(p.processId()), SIGINT);
                            });
                          };
                        });
  ASSERT_GE(killedAt, 0) << r.err.constData();
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_LE(clock.elapsed() - killedAt, 200);
  const QJsonObject j = r.json();
  EXPECT_EQ(j[u"outcome"][u"result"].toString(), QStringLiteral("interrupted"));
  EXPECT_EQ(j[u"downloads"].toArray().size(), 1);
  EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("log.txt"))));
}

}  // namespace

namespace {

// Ctrl-C in a pause: nothing to abandon, the run just ends with what it has.
TEST(CliInterrupt, CtrlCInAPauseEndsAtOnce) {
  ScriptedServer server(delayed(ScriptedServer::ok(body(100000))));
  qint64 killedAt = -1;
  QElapsedTimer clock;
  clock.start();
  const auto r = runCli({QStringLiteral("measure"), QStringLiteral("--format=json"), QStringLiteral("--pause=5000"),
                         server.url(QStringLiteral("/large")), server.url(QStringLiteral("/small"))},
                        [&](QProcess& p) {
                          server.onRequest = [&] {
                            QTimer::singleShot(300, &server, [&] {
                              killedAt = clock.elapsed();
                              ::kill(static_cast<pid_t>(p.processId()), SIGINT);
                            });
                          };
                        });
  ASSERT_GE(killedAt, 0);
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_LE(clock.elapsed() - killedAt, 200);
  EXPECT_EQ(r.json()[u"downloads"].toArray().size(), 1);
  EXPECT_EQ(r.json()[u"outcome"][u"result"].toString(), QStringLiteral("interrupted"));
}

}  // namespace
