// quorvel-cli measure as a script runs it: the real program against real servers on loopback.
#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

#include "tests/cli/cli_process.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/workdir.h"

namespace {

using qv::test::NginxFixture;
using qv::test::ScriptedServer;
using qvtest::runCli;
using qvtest::serveTwoFiles;
using namespace Qt::StringLiterals;

QByteArray body(qsizetype size) { return QByteArray(size, 'x'); }

TEST(CliProgram, HelpAndVersion) {
  const auto version = runCli({QStringLiteral("--version")});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "quorvel-cli 1.43\n");
  for (const QStringList& args :
       {QStringList{QStringLiteral("--help")},
        QStringList{QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--help")},
        QStringList{QStringLiteral("history"), QStringLiteral("--help")}}) {
    const auto help = runCli(args);
    EXPECT_EQ(help.exitCode, 0) << args.join(u' ').toStdString();
    EXPECT_TRUE(help.out.startsWith("Usage: quorvel-cli ")) << help.out.constData();
  }
  const auto wrong = runCli({QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("http://h/a"),
                             QStringLiteral("http://h/b"), QStringLiteral("http://h/c")});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_TRUE(wrong.errText().contains(u"measure takes URL, or URL1 and URL2"));
  // The pair's rules speak as the window's status bar does; nothing is measured or printed.
  const auto hosts = runCli({QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("http://a/x"),
                             QStringLiteral("https://b/y")});
  EXPECT_EQ(hosts.exitCode, 1);
  EXPECT_EQ(hosts.errText(), QStringLiteral("Error: URL1 and URL2 must be on the same host.\n"));
  EXPECT_TRUE(hosts.out.isEmpty());
}

// A run that reaches its final stage is logged; when the log's write fails that is an error, and
// the result is printed all the same. (A log that cannot be opened is refused before the run.) One
// round: no test compares two downloads of the same file, so however busy the machine, the run
// reaches its final stage.
TEST(CliLog, AFailedLogIsAnErrorAfterTheResult) {
  qvtest::WorkDir dir;
  ScriptedServer server;
  serveTwoFiles(server);
  const QStringList urls{server.url(QStringLiteral("/large")), server.url(QStringLiteral("/small"))};
  const QString log = dir.file(QStringLiteral("log.txt"));
  const auto ok =
      runCli(QStringList{QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--rounds=1"),
                         QStringLiteral("--pause=5"), QStringLiteral("--format=json"), QStringLiteral("--log"), log} +
             urls);
  ASSERT_TRUE(ok.json()[u"estimate"].isObject()) << ok.out.constData() << ok.err.constData();
  QFile written(log);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray entry = written.readAll();
  EXPECT_TRUE(entry.startsWith("URL1:," + urls[0].toUtf8() + ",URL2:," + urls[1].toUtf8() + "\r\n"))
      << entry.constData();
  EXPECT_TRUE(entry.endsWith("Mbps\r\n\r\n"));

  const QString full = QStringLiteral("/dev/full");  // opens, and every write fails
  const auto failed =
      runCli(QStringList{QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--rounds=1"),
                         QStringLiteral("--pause=5"), QStringLiteral("--format=json"), QStringLiteral("--log"), full} +
             urls);
  EXPECT_EQ(failed.exitCode, 1);
  // After the progress lines, the file and the system's reason, once; the window's error box words
  // are the report's.
  EXPECT_TRUE(failed.errText().endsWith(
      QStringLiteral("\nquorvel-cli: cannot write the result log /dev/full: No space left on device\n")))
      << failed.err.constData();
  EXPECT_FALSE(failed.errText().contains(QStringLiteral("Stream write error"))) << failed.err.constData();
  EXPECT_TRUE(failed.json()[u"estimate"].isObject());
  EXPECT_EQ(failed.json()[u"log_error"].toString(), QStringLiteral("Stream write error."));
}

// Checks a whole run's JSON against what the timing of a busy machine cannot change: ten
// downloads alternating between the files, unless the small file's receive times drifted more than
// threefold apart (test 2 may then end the run, and does so after a download of URL 2).
void expectRunOfTenOrEndedByTest2(const qvtest::CliResult& r, qint64 bytes1, qint64 bytes2) {
  ASSERT_FALSE(r.crashed);
  const QJsonObject j = r.json();
  const QString result = j[u"outcome"][u"result"].toString();
  const QJsonArray downloads = j[u"downloads"].toArray();
  if (result == u"ended") {
    EXPECT_EQ(j[u"outcome"][u"test"].toInt(), 2) << r.out.constData();
    EXPECT_EQ(downloads.size() % 2, 0) << r.out.constData();
    EXPECT_GE(downloads.size(), 4) << r.out.constData();
    EXPECT_EQ(r.exitCode, 2);
  } else {
    EXPECT_TRUE(result == u"accepted" || result == u"marked") << r.out.constData() << r.err.constData();
    EXPECT_EQ(downloads.size(), 10) << r.out.constData();
    EXPECT_EQ(r.exitCode, result == u"accepted" ? 0 : 2);
    EXPECT_TRUE(j[u"estimate"][u"kbps"].isDouble()) << r.out.constData();
    // The window's kbps count 1024 bits to the kilobit; the SI figures are the same numbers.
    EXPECT_DOUBLE_EQ(j[u"estimate"][u"bits_per_second"].toDouble(), j[u"estimate"][u"kbps"].toDouble() * 1024);
    EXPECT_DOUBLE_EQ(j[u"interval"][u"low_bits_per_second"].toDouble(), j[u"interval"][u"low_kbps"].toDouble() * 1024);
    if (!j[u"interval"][u"high_kbps"].isNull()) {
      EXPECT_DOUBLE_EQ(j[u"interval"][u"high_bits_per_second"].toDouble(),
                       j[u"interval"][u"high_kbps"].toDouble() * 1024);
    }
  }
  for (int i = 0; i < downloads.size(); ++i) {
    EXPECT_EQ(downloads[i][u"url"].toInt(), i % 2 + 1);
    EXPECT_EQ(downloads[i][u"repetition"].toInt(), i / 2 + 1);
    EXPECT_EQ(downloads[i][u"bytes"].toInt(), i % 2 == 0 ? bytes1 : bytes2);
  }
  // One progress line per download on stderr, no bar in a pipe.
  EXPECT_EQ(r.err.count("download "), downloads.size());
  EXPECT_FALSE(r.err.contains('\r'));
}

// A real server, rate-limited as the run script's: the whole run as JSON.
TEST(CliPaced, TenDownloadsFromARateLimitedServer) {
  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  constexpr qint64 kRate = 4096000;
  constexpr qint64 kWrite = kRate * 100 / 1000;
  NginxFixture nginx({{QStringLiteral("large.jpg"), 9 * kWrite}, {QStringLiteral("small.jpg"), 2 * kWrite}}, kRate);
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  const auto r = runCli({QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--format"),
                         QStringLiteral("json"), QStringLiteral("--pause"), QStringLiteral("50"),
                         nginx.url(QStringLiteral("large.jpg")), nginx.url(QStringLiteral("small.jpg"))});
  expectRunOfTenOrEndedByTest2(r, 9 * kWrite, 2 * kWrite);
  const QJsonObject j = r.json();
  EXPECT_EQ(j[u"schema"].toInt(), 1);
  EXPECT_EQ(j[u"host"].toString(), QStringLiteral("127.0.0.1:%1").arg(nginx.port()));
  EXPECT_TRUE(QDateTime::fromString(j[u"start"].toString(), Qt::ISODate).isValid()) << r.out.constData();
}

// The program's receive times against the server's own record: each reply's head after 20 ms,
// then 40 KiB every 20 ms. A receive time runs from before the request left to after the last
// byte came, so it can never be shorter than the server's span from the request to its last
// byte (both clocks count whole milliseconds: one of slack). How much longer depends on the
// machine's load and is not judged here; the estimate against the pace is bench/cli_pace.
TEST(CliPaced, ReceiveTimesCoverTheServersOwnSendTimes) {
  constexpr qsizetype kPiece = 40960;
  ScriptedServer server;
  serveTwoFiles(server, 10 * kPiece, 2 * kPiece, 20, kPiece, 20);
  // Without latency probes: the server's exchanges are then the downloads alone.
  const auto r = runCli({QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--format=json"),
                         QStringLiteral("--pause=10"), QStringLiteral("--no-latency"),
                         server.url(QStringLiteral("/large")), server.url(QStringLiteral("/small"))});
  expectRunOfTenOrEndedByTest2(r, 10 * kPiece, 2 * kPiece);
  const QJsonArray downloads = r.json()[u"downloads"].toArray();
  const QList<ScriptedServer::Exchange> sent = server.exchanges();
  ASSERT_EQ(sent.size(), downloads.size());
  for (int i = 0; i < downloads.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(sent[i].request.contains("/large"), i % 2 == 0);
    ASSERT_GE(sent[i].lastByteAtMs, 0);
    const qint64 span = sent[i].lastByteAtMs - sent[i].requestAtMs;
    // Head, then the pieces 20 ms apart by the server's clock.
    EXPECT_GE(span, 20 + (i % 2 == 0 ? 10 : 2) * 20);
    const double receiveMs = downloads[i][u"receive_ms"].toDouble();
    EXPECT_GE(receiveMs, span - 1) << r.out.constData();
    const double bytes = downloads[i][u"bytes"].toDouble();
    EXPECT_LE(downloads[i][u"bytes_per_sec"].toDouble(), bytes / (span - 1) * 1000) << r.out.constData();
  }
}

// The overhead is the intercept of receive time over size, from the same averages as the
// estimate: here one round (no test compares two downloads, so the run always reaches its end)
// from a server that waits 150 ms before every reply. The 150 ms itself as the program sees it is
// a figure of the machine's load: bench/cli_pace.
TEST(CliOverhead, IsTheInterceptOfTheReportedReceiveTimes) {
  constexpr qsizetype kPiece = 8192;
  ScriptedServer server;
  serveTwoFiles(server, 40 * kPiece, 8 * kPiece, 150, kPiece, 4);
  const auto r = runCli({QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--format=json"),
                         QStringLiteral("--rounds=1"), QStringLiteral("--pause=20"),
                         server.url(QStringLiteral("/large")), server.url(QStringLiteral("/small"))});
  const QJsonObject j = r.json();
  ASSERT_TRUE(j[u"overhead_ms"].isDouble()) << r.out.constData() << r.err.constData();
  const QJsonArray d = j[u"downloads"].toArray();
  ASSERT_EQ(d.size(), 2);
  const double ms1 = d[0][u"receive_ms"].toDouble(), ms2 = d[1][u"receive_ms"].toDouble();
  const double bytes1 = d[0][u"bytes"].toDouble(), bytes2 = d[1][u"bytes"].toDouble();
  const double msPerByte = (ms1 - ms2) / (bytes1 - bytes2);
  EXPECT_NEAR(j[u"overhead_ms"].toDouble(), ms2 - bytes2 * msPerByte, 0.001) << r.out.constData();
  // Every receive time holds the server's wait.
  EXPECT_GE(ms2, 150 - 1);
}

struct ExitCase {
  const char* name;
  std::function<ScriptedServer::Reply()> reply;  // none: nothing listens
  int exitCode;
  const char* stderrText;  // contained
  const char* result;
  int test;  // the per-download test that ended the run, 0 for none
  QStringList options = {};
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
  const auto r =
      runCli(QStringList{QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--format"),
                         QStringLiteral("json"), QStringLiteral("--pause"), QStringLiteral("10")} +
             c.options + QStringList{url1, url2});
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
    ::testing::Values(ExitCase{"NotFound", [] { return ScriptedServer::status("HTTP/1.0 404 Not Found"); }, 1,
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
                      // Not a byte before the close: no reset to speak of (the window keeps the platform's text).
                      ExitCase{"ClosedWithoutAByte", [] { return ScriptedServer::Reply{}; }, 1,
                               "The server closed the connection without sending a byte.", "error", 0},
                      // A server that stops sending holds the run only as long as --max-time allows.
                      ExitCase{"StallsInTheBody",
                               [] {
                                 ScriptedServer::Reply r = ScriptedServer::ok(body(100000));
                                 r.cutAfter = 1000;
                                 r.end = ScriptedServer::End::Stall;
                                 return r;
                               },
                               1,
                               "Download timed out after 1 s.",
                               "error",
                               0,
                               {QStringLiteral("--max-time=1")}},
                      ExitCase{"NeverAnswers",
                               [] {
                                 ScriptedServer::Reply r = ScriptedServer::ok(body(100000));
                                 r.cutAfter = 0;
                                 r.end = ScriptedServer::End::Stall;
                                 return r;
                               },
                               1,
                               "Download timed out after 0.5 s.",
                               "error",
                               0,
                               {QStringLiteral("--max-time=0.5")}},
                      // Under 3000 bytes: the first download's own test ends the run, whatever its time.
                      ExitCase{"TooLittleEnds", [] { return delayed(ScriptedServer::ok(body(2000))); }, 2, "", "ended",
                               1}),
    [](const auto& info) { return std::string(info.param.name); });

// The same ended run as text and as CSV: the window's Japanese texts, as UTF-8. A file under 3000
// bytes ends the run at its first download, however long that took.
TEST(CliFormats, TextAndCsvCarryTheOutcome) {
  ScriptedServer server(delayed(ScriptedServer::ok(body(2000))));
  const QStringList urls{server.url(QStringLiteral("/large")), server.url(QStringLiteral("/small"))};
  const auto text = runCli(
      QStringList{QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--pause=10")} + urls);
  EXPECT_EQ(text.exitCode, 2);
  const QString out = QString::fromUtf8(text.out);
  EXPECT_TRUE(
      out.contains(u"Result    ended by test 1: too little received or speed unstable\n"
                   u"          The files are too small or the line is unstable.\n"
                   u"          Check the URLs.\n"))
      << text.out.constData();
  EXPECT_TRUE(out.contains(u"\n       1    1  ")) << text.out.constData();  // the first download's row
  EXPECT_FALSE(out.contains(u"Estimate"));

  const auto csv = runCli(QStringList{QStringLiteral("measure"), QStringLiteral("--no-capacity"),
                                      QStringLiteral("--pause=10"), QStringLiteral("--format=csv")} +
                          urls);
  EXPECT_EQ(csv.exitCode, 2);
  const QList<QByteArray> lines = csv.out.split('\n');
  ASSERT_GE(lines.size(), 3) << csv.out.constData();
  EXPECT_EQ(lines[0],
            "start,start_text,url1,url2,host,rounds,downloads,kbps,mbps,overhead_ms,fastest_bytes_per_sec,"
            "slowest_bytes_per_sec,result,code,text,latency_ms,interval_low_kbps,interval_high_kbps,"
            "server_address,address_family,bytes_moved,warnings,bits_per_second,interval_low_bits_per_second,"
            "interval_high_bits_per_second,final_url,upload_kbps,upload_bits_per_second,"
            "upload_interval_low_bits_per_second,upload_interval_high_bits_per_second,idle_latency_ms,jitter_ms,"
            "loaded_download_ms,loaded_upload_ms,download_rpm,upload_rpm,bytes_moved_download,bytes_moved_upload,"
            "capacity_bits_per_second,capacity_connections,capacity_confidence,loss_percent,"
            "upload_capacity_bits_per_second,upload_capacity_connections,upload_capacity_confidence,"
            "upload_loss_percent,loaded_probes_lost\r");
  EXPECT_TRUE(csv.out.contains(",5,1,,,,")) << csv.out.constData();
  EXPECT_TRUE(csv.out.contains(",ended,1,\"The files are too small or the line is unstable.\nCheck the URLs.\","))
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
  const auto r =
      runCli({QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--rounds=1"),
              QStringLiteral("--pause=10"), server.url(QStringLiteral("/large")), server.url(QStringLiteral("/small"))},
             {}, [&](QProcess& p) { p.setStandardErrorFile(terminal); });
  QByteArray shown;
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char buf[4096];
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) shown.append(buf, n);
  ::close(master);
  EXPECT_NE(r.exitCode, 1) << r.out.constData();
  // "\r" + status + bar + "KiB / 390.6 KiB  ... KiB/s" + erase to the end of the line.
  EXPECT_TRUE(QString::fromUtf8(shown).contains(u"\rmeasuring URL 1, download 1 [")) << shown.constData();
  EXPECT_TRUE(shown.contains(" / 390.6 KiB  ")) << shown.constData();
  EXPECT_TRUE(shown.contains("/s\x1b[K")) << shown.constData();
  EXPECT_TRUE(shown.contains("download 1/2  URL 1")) << shown.constData();
}

// Measures /large and /small with a log and sends SIGINT the first time the server stalls a reply:
// the run ends as interrupted with exit 130 and logs nothing. Returns its JSON report.
QJsonObject interruptAtStall(ScriptedServer& server, const qvtest::WorkDir& dir, const QStringList& extra) {
  bool signalled = false;
  const auto r = runCli(QStringList{u"measure"_s, u"--no-capacity"_s, u"--format=json"_s, u"--pause=10"_s, u"--log"_s,
                                    dir.file(u"log.txt"_s), server.url(u"/large"_s), server.url(u"/small"_s)} +
                            extra,
                        [&](QProcess& p) {
                          server.onStall = [&] {
                            if (signalled) return;
                            signalled = true;
                            ::kill(static_cast<pid_t>(p.processId()), SIGINT);
                          };
                        });
  EXPECT_TRUE(signalled) << r.err.constData();
  EXPECT_FALSE(r.crashed) << r.err.constData();
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_FALSE(QFile::exists(dir.file(u"log.txt"_s)));
  const QJsonObject j = r.json();
  EXPECT_EQ(j[u"outcome"][u"result"].toString(), u"interrupted"_s);
  return j;
}

// Ctrl-C while URL 2 comes in: the download is dropped at once, the first row is printed and
// nothing is logged. The server stops sending mid-body, so only the interrupt can end this run
// (a hang is runCli's and ctest's timeout).
TEST(CliInterrupt, CtrlCMidDownloadEndsAtOnce) {
  qvtest::WorkDir dir;
  ScriptedServer server;
  server.replyFor = [](const QByteArray& request) {
    if (request.contains("/large")) return delayed(ScriptedServer::ok(body(100000)));
    ScriptedServer::Reply stalled = ScriptedServer::ok(body(1000000));
    stalled.cutAfter = stalled.head.size() + 1000;
    stalled.end = ScriptedServer::End::Stall;
    return stalled;
  };
  const QJsonObject j = interruptAtStall(server, dir, {});
  EXPECT_EQ(j[u"downloads"].toArray().size(), 1);
}

// Ctrl-C in a pause: nothing to abandon, the run just ends with what it has. The signal goes once
// the first download's line is out (the pause is armed before the program reads its signal), and
// the pause is an hour: only the interrupt can end this run.
TEST(CliInterrupt, CtrlCInAPauseEndsAtOnce) {
  ScriptedServer server(delayed(ScriptedServer::ok(body(100000))));
  bool signalled = false;
  const auto r = runCli({QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--format=json"),
                         QStringLiteral("--pause=3600000"), QStringLiteral("--no-latency"),
                         server.url(QStringLiteral("/large")), server.url(QStringLiteral("/small"))},
                        [&](QProcess& p) {
                          QObject::connect(&p, &QProcess::readyReadStandardError, &p, [&] {
                            p.setReadChannel(QProcess::StandardError);
                            if (signalled || !p.peek(p.bytesAvailable()).contains("download 1/10")) return;
                            signalled = true;
                            ::kill(static_cast<pid_t>(p.processId()), SIGINT);
                          });
                        });
  ASSERT_TRUE(signalled) << r.err.constData();
  ASSERT_FALSE(r.crashed) << r.err.constData();
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_EQ(server.requestCount(), 1);
  EXPECT_EQ(r.json()[u"downloads"].toArray().size(), 1);
  EXPECT_EQ(r.json()[u"outcome"][u"result"].toString(), QStringLiteral("interrupted"));
}

// Ctrl-C while the line is under load for the latency probes: the speed was measured, but the run
// as a whole was interrupted, so it ends at once, prints its downloads and logs nothing. The load's
// transfers (ranges longer than a probe's one byte) stall, so only the interrupt can end it.
TEST(CliInterrupt, CtrlCUnderLoadEndsAtOnceAndLogsNothing) {
  qvtest::WorkDir dir;
  ScriptedServer server;
  server.replyFor = [](const QByteArray& request) {
    ScriptedServer::Reply reply = delayed(ScriptedServer::ok(body(request.contains("/large") ? 100000 : 10000)));
    if (request.contains("Range: bytes=0-") && !request.contains("Range: bytes=0-0\r\n")) {
      reply.cutAfter = reply.head.size() + 1000;
      reply.end = ScriptedServer::End::Stall;
    }
    return reply;
  };
  const QJsonObject j = interruptAtStall(server, dir, {u"--rounds=2"_s});
  EXPECT_EQ(j[u"downloads"].toArray().size(), 4);
  EXPECT_TRUE(j[u"latency"][u"loaded_download_ms"].isNull());
}

}  // namespace

namespace {

// https:// against a server that speaks plain http: the TLS handshake gets no answer, and the
// connect limit ends the wait.
TEST(CliTimeouts, HttpsToAPlainServerGivesUpConnecting) {
  ScriptedServer server(ScriptedServer::ok(body(1000)));
  const QString base = QStringLiteral("https://127.0.0.1:%1").arg(server.port());
  const auto r =
      runCli({QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--format=json"),
              QStringLiteral("--connect-timeout=1"), base + QStringLiteral("/large"), base + QStringLiteral("/small")});
  ASSERT_FALSE(r.crashed);
  EXPECT_EQ(r.exitCode, 1);
  // The download that gave up is named: the first, of URL 1.
  EXPECT_EQ(r.errText(), QStringLiteral("quorvel-cli: %1/large: Connection timed out after 1 s.\n").arg(base));
  EXPECT_EQ(r.json()[u"outcome"][u"result"].toString(), QStringLiteral("error")) << r.out.constData();
  for (const char* bad : {"--connect-timeout=0", "--max-time=-1", "--max-time=x"}) {
    const auto usage = runCli({QStringLiteral("measure"), QStringLiteral("--no-capacity"), QString::fromLatin1(bad),
                               QStringLiteral("http://h/a"), QStringLiteral("http://h/b")});
    EXPECT_EQ(usage.exitCode, 1) << bad;
    EXPECT_TRUE(usage.errText().contains(u"takes seconds")) << usage.err.constData();
  }
}

struct SignalCase {
  const char* name;
  int signal;
  int exitCode;
};

class CliSignal : public ::testing::TestWithParam<SignalCase> {};

// SIGTERM (a service manager stopping the job) and SIGHUP (the terminal gone) end a run as Ctrl-C
// does: the downloads so far are printed, nothing is logged, and the status names the signal.
TEST_P(CliSignal, EndsTheRunAsCtrlCDoes) {
  qvtest::WorkDir dir;
  ScriptedServer server(delayed(ScriptedServer::ok(body(100000))));
  const QString log = dir.file(QStringLiteral("log.txt"));
  bool sent = false;
  const auto r = runCli({QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--format=json"),
                         QStringLiteral("--pause=60000"), QStringLiteral("--log"), log,
                         server.url(QStringLiteral("/large")), server.url(QStringLiteral("/small"))},
                        [&](QProcess& p) {
                          // Once the first download's line is out the run waits in its pause.
                          QObject::connect(&p, &QProcess::readyReadStandardError, &p, [&] {
                            p.setReadChannel(QProcess::StandardError);
                            if (sent || !p.peek(1 << 16).contains("download 1/")) return;
                            sent = true;
                            ::kill(static_cast<pid_t>(p.processId()), GetParam().signal);
                          });
                        });
  ASSERT_TRUE(sent);
  ASSERT_FALSE(r.crashed) << "killed by the signal instead of ending the run";
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err.constData();
  EXPECT_EQ(r.json()[u"outcome"][u"result"].toString(), QStringLiteral("interrupted")) << r.out.constData();
  EXPECT_EQ(r.json()[u"downloads"].toArray().size(), 1);
  EXPECT_FALSE(QFile::exists(log));
}

INSTANTIATE_TEST_SUITE_P(Signals, CliSignal,
                         ::testing::Values(SignalCase{"Term", SIGTERM, 143}, SignalCase{"Hangup", SIGHUP, 129},
                                           SignalCase{"Interrupt", SIGINT, 130}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
