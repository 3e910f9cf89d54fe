// quorvel-cli measure with one URL, as a user runs it against real servers: byte ranges of one
// file, a server that ignores ranges, a file shorter than asked for, a range that does not match,
// IPv6, and the byte budget counted by nginx itself. Nothing here depends on how fast the
// downloads are: the assertions hold whatever the verdict.
#include <QJsonArray>

#include <gtest/gtest.h>

#include <QFile>
#include <QTimer>

#include <csignal>

#include <cmath>

#include "linerun/linerun.h"
#include "linerun/measurerun.h"
#include "linerun/report.h"
#include "measure/resultlog.h"
#include "tests/cli/cli_process.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/scripted_ticks.h"
#include "tests/support/workdir.h"

namespace {

using qv::test::NginxFixture;
using qv::test::ScriptedServer;
using qvtest::runCli;

// Without latency probes: their requests would shift the servers' scripted request counts.
QStringList measure(QStringList extra, const QString& url) {
  // The extra options go between the fixed ones and the URL, so the URL stays the last argument;
  // two rounds with a 10 ms pause keep each run short.
  return QStringList{QStringLiteral("measure"),    QStringLiteral("--no-capacity"), QStringLiteral("--format=json"),
                     QStringLiteral("--pause=10"), QStringLiteral("--rounds=2"),    QStringLiteral("--no-latency")} +
         extra + QStringList{url};
}

// Collects the code of each entry in the report's "warnings" array and, as a side effect of every
// call, asserts that each warning also carries a non-empty text; a report without warnings gives
// an empty list.
QStringList codes(const QJsonObject& j) {
  QStringList out;
  for (const QJsonValue& w : j[u"warnings"].toArray()) {
    out << w[u"code"].toString();
    EXPECT_FALSE(w[u"text"].toString().isEmpty());
  }
  return out;
}

// Every download that was made has the size asked for, and nothing ended the run with an error.
void expectSizes(const qvtest::CliResult& r, qint64 large, qint64 small) {
  // A crash is checked first, because a crashed process leaves no exit status or JSON worth
  // reading.
  ASSERT_FALSE(r.crashed);
  // Only status 1, an error, fails here: accepted and held-back verdicts both pass, since these
  // tests must hold whatever the speed turns out to be.
  ASSERT_NE(r.exitCode, 1) << r.out.constData() << r.err.constData();
  const QJsonArray downloads = r.json()[u"downloads"].toArray();
  ASSERT_FALSE(downloads.isEmpty()) << r.out.constData();
  for (const QJsonValue& d : downloads) {
    // Downloads whose "url" is 1 are the large ones and the rest the small ones, so each must
    // report exactly the size asked for.
    EXPECT_EQ(d[u"bytes"].toInteger(), d[u"url"].toInt() == 1 ? large : small) << r.out.constData();
    EXPECT_TRUE(d[u"ttfb_ms"].isDouble());
  }
}

TEST(CliOneUrl, FittedRangesOfOneFile) {
  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  // No --large or --small is given, so the sizes are fitted to the 6 << 20 = 6291456-byte file
  // after a probe.
  NginxFixture nginx({{QStringLiteral("image.iso"), 6 << 20}}, 4096000, std::nullopt, {false, {}, true});
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  const auto r = runCli(measure({}, nginx.url(QStringLiteral("image.iso"))));
  const QJsonObject j = r.json();
  ASSERT_TRUE(j[u"sizes"].isObject()) << r.out.constData() << r.err.constData();
  const qint64 large = j[u"sizes"][u"large"].toInteger();
  const qint64 small = j[u"sizes"][u"small"].toInteger();
  EXPECT_TRUE(j[u"sizes"][u"fitted"].toBool());
  EXPECT_GT(large, small);
  // A fitted large size can never go past the file's own length of 6291456 bytes.
  EXPECT_LE(large, 6 << 20);
  expectSizes(r, large, small);
  EXPECT_EQ(j[u"mode"].toString(), QStringLiteral("one_url"));
  EXPECT_EQ(j[u"url1"], j[u"url2"]);
  EXPECT_TRUE(j[u"probe"][u"bytes"].toInteger() > 0);
  EXPECT_EQ(j[u"server"][u"address"].toString(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(j[u"server"][u"family"].toString(), QStringLiteral("IPv4"));
  EXPECT_FALSE(codes(j).contains(u"ranges_ignored"));
  EXPECT_FALSE(codes(j).contains(u"addresses_differ"));
  // The probe and every download asked for a range from the start, and got it.
  const auto log = nginx.accessLog();
  // One log entry per download plus one for the probe, which comes first; so log[1] is the first
  // download.
  ASSERT_EQ(log.size(), 1 + j[u"downloads"].toArray().size());
  for (const auto& entry : log) {
    EXPECT_EQ(entry.status, 206);
    EXPECT_TRUE(entry.range.startsWith(u"bytes=0-")) << entry.range.toStdString();
  }
  const QJsonArray downloads = j[u"downloads"].toArray();
  // HTTP ranges are inclusive, so a large size of 1000000 must be asked for as bytes=0-999999.
  EXPECT_EQ(log[1].range, QStringLiteral("bytes=0-%1").arg(large - 1));
  // The second download is checked only when the run made one.
  if (downloads.size() > 1) {
    EXPECT_EQ(log[2].range, QStringLiteral("bytes=0-%1").arg(small - 1));
  }
}

TEST(CliOneUrl, AServerThatIgnoresRangesIsTimedOnTheFirstBytes) {
  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  // The nginx directive max_ranges 0 makes it ignore Range headers and send the whole file with
  // status 200.
  NginxFixture nginx({{QStringLiteral("image.iso"), 8 << 20}}, 4096000, std::nullopt, {false, "max_ranges 0;", true});
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  const auto r = runCli(measure({QStringLiteral("--large=2000000"), QStringLiteral("--small=500000")},
                                nginx.url(QStringLiteral("image.iso"))));
  // Although each reply is the whole 8 MiB file, the sizes counted stay at 2000000 and 500000.
  expectSizes(r, 2000000, 500000);
  EXPECT_TRUE(codes(r.json()).contains(u"ranges_ignored")) << r.out.constData();
  for (const auto& entry : nginx.accessLog()) EXPECT_EQ(entry.status, 200);
  // A second run without --format checks how the same warning reads in the text report.
  const auto text = runCli({QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--pause=10"),
                            QStringLiteral("--rounds=1"), QStringLiteral("--large=2000000"),
                            QStringLiteral("--small=500000"), nginx.url(QStringLiteral("image.iso"))});
  EXPECT_TRUE(text.out.contains("Warning   The server ignores ranges")) << text.out.constData();
}

TEST(CliOneUrl, AShortFileIsUsedAsItIs) {
  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  // The file holds 1000000 bytes, less than the 3000000 asked for below, so the large download
  // stops at the file's end while the small 200000 fits.
  NginxFixture nginx({{QStringLiteral("short.bin"), 1000000}}, 4096000);
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  const auto r = runCli(measure({QStringLiteral("--large=3000000"), QStringLiteral("--small=200000")},
                                nginx.url(QStringLiteral("short.bin"))));
  expectSizes(r, 1000000, 200000);
  EXPECT_TRUE(codes(r.json()).contains(u"file_short")) << r.out.constData();
  // Fitted, the sizes stop at the file's end.
  const auto fitted = runCli(measure({}, nginx.url(QStringLiteral("short.bin"))));
  // The fitted run picks its own small size, so the expected small value is read back from its
  // report.
  expectSizes(fitted, 1000000, fitted.json()[u"sizes"][u"small"].toInteger());
  EXPECT_TRUE(codes(fitted.json()).contains(u"file_short")) << fitted.out.constData();
}

TEST(CliOneUrl, AMismatchedContentRangeIsAnError) {
  ScriptedServer server;
  // Every request gets the same 100 bytes of a 50000-byte resource, whatever range it asked for.
  server.replyFor = [](const QByteArray&) {
    ScriptedServer::Reply r;
    r.head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99/50000\r\nContent-Length: 100\r\n\r\n";
    r.body = QByteArray(100, 'x');
    return r;
  };
  // A request for 30000 bytes asks for bytes=0-29999, which the reply's range 0-99 does not match.
  const auto r = runCli(measure({QStringLiteral("--large=30000"), QStringLiteral("--small=10000")}, server.url()));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.errText().endsWith(
      u"Range reply does not match the request for bytes=0-29999: Content-Range \"bytes 0-99/50000\".\n"_qs))
      << r.err.constData();
  // Even on this error the JSON report is still printed, with the result marked as an error.
  EXPECT_EQ(r.json()[u"outcome"][u"result"].toString(), QStringLiteral("error"));
  // The probe meets the same answer.
  const auto fitted = runCli(measure({}, server.url()));
  EXPECT_EQ(fitted.exitCode, 1);
  EXPECT_TRUE(fitted.errText().contains(u"Range reply does not match the request for bytes=0-"))
      << fitted.err.constData();
}

TEST(CliOneUrl, OverIpv6) {
  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  NginxFixture nginx({{QStringLiteral("image.iso"), 4 << 20}}, 4096000, std::nullopt, {true, {}, false});
  // The test is skipped only when nginx failed to start and its error names ::1; any other start
  // failure still falls through to the assertion below.
  if (!nginx.running() && nginx.errorText().contains(u"::1")) GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  const auto r = runCli(measure({QStringLiteral("--large=2000000"), QStringLiteral("--small=500000")},
                                nginx.url6(QStringLiteral("image.iso"))));
  expectSizes(r, 2000000, 500000);
  EXPECT_EQ(r.json()[u"server"][u"address"].toString(), QStringLiteral("::1"));
  EXPECT_EQ(r.json()[u"server"][u"family"].toString(), QStringLiteral("IPv6"));
  // Each download, not only the server summary, must have gone to ::1.
  for (const QJsonValue& d : r.json()[u"downloads"].toArray())
    EXPECT_EQ(d[u"address"].toString(), QStringLiteral("::1"));
}

// nginx's own count of the bytes it sent, probe included, stays within --max-bytes, whether the
// sizes are fitted (the budget then shrinks them) or given.
TEST(CliOneUrl, NeverMovesMoreThanMaxBytes) {
  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  NginxFixture nginx({{QStringLiteral("image.iso"), 16 << 20}}, 1000000, std::nullopt, {false, {}, true});
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  // Too small for the sizes any line would get (the verdicts want 1 MB a round), so the budget rules.
  constexpr qint64 kMax = 2000000;
  const auto r = runCli(measure({QStringLiteral("--max-bytes=%1").arg(kMax)}, nginx.url(QStringLiteral("image.iso"))));
  ASSERT_NE(r.exitCode, 1) << r.out.constData() << r.err.constData();
  const auto log = nginx.accessLog();
  // With fewer than two entries the sum below would prove nothing about the downloads.
  ASSERT_GE(log.size(), 2);  // the probe and at least one download
  qint64 sent = 0;
  // The sum uses nginx's own per-request count, so it does not rely on the tool's figures.
  for (const auto& entry : log) sent += entry.bytesSent;
  EXPECT_LE(sent, kMax);
  // The tool's reported bytes_moved must not exceed what nginx says it sent, and must be more than
  // zero.
  EXPECT_LE(r.json()[u"bytes_moved"].toInteger(), sent);
  EXPECT_GT(r.json()[u"bytes_moved"].toInteger(), 0);
  EXPECT_TRUE(codes(r.json()).contains(u"budget_limited")) << r.out.constData();

  // Two rounds of 400000 and 200000 bytes already come to 1200000, above the 1000000 allowed, so
  // the run must be refused.
  const auto over = runCli(measure(
      {QStringLiteral("--max-bytes=1000000"), QStringLiteral("--large=400000"), QStringLiteral("--small=200000")},
      nginx.url(QStringLiteral("image.iso"))));
  EXPECT_EQ(over.exitCode, 1);
  EXPECT_TRUE(over.errText().contains(u"more than --max-bytes 1000000")) << over.err.constData();
  // The access log is the same length as after the first run, which shows the refused run made no
  // request.
  EXPECT_EQ(nginx.accessLog().size(), log.size());  // nothing was fetched
}

// With scripted timings the figures are exact: the window's estimate and log entry (the one URL
// as both), the interval of the fit, the median time to first byte beside them.
TEST(CliOneUrlRun, ScriptedTimingsGiveTheWindowsFiguresAndAnInterval) {
  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  NginxFixture nginx({{QStringLiteral("image.iso"), 2000000}});
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  qvtest::WorkDir dir;
  qv::test::FixedClock clock;
  qv::test::ScriptedTicks ticks;
  // Large downloads take 1000, 1007, 1014, 1021 and 1028 ms for rounds 0 to 4, and small ones 100
  // to 112 ms in steps of 3, so the medians are 1014 and 106.
  ticks.receiveMs = [](int u, int r) -> std::int64_t { return u == 0 ? 1000 + 7 * r : 100 + 3 * r; };
  qv::cli::MeasureOptions options;
  options.url1 = options.url2 = nginx.url(QStringLiteral("image.iso"));
  options.oneUrl = true;
  options.large = 1000000;
  options.small = 100000;
  options.pauseMs = 5;
  options.logFile = dir.file(QStringLiteral("log.txt"));
  const qv::cli::LineReport line = qv::cli::measureLine(
      {options, {}},
      [](const qv::cli::MeasureOptions& o) {
        qv::cli::MeasureRun run(o);
        return run.exec();
      },
      [] { return false; });
  ASSERT_TRUE(line.download);
  const qv::cli::DirectionReport& report = *line.download;
  // Five rounds of one large and one small download give the 10 transfers.
  ASSERT_EQ(report.transfers.size(), 10u) << report.error.toStdString();
  EXPECT_EQ(qv::cli::exitStatus(line), qv::cli::kExitAccepted) << report.result.message.window().toStdString();
  // 900000 bytes over 1014 - 106 ms.
  ASSERT_TRUE(report.result.speed);
  // The difference of 900000 bytes over 908 ms is about 991189 bytes/s, which times 8 and divided
  // by 1024 gives about 7744 kbps.
  EXPECT_NEAR(report.result.speed->kbps, 900000.0 / 908 * 1000 * 8 / 1024, 1e-6);
  // Residuals 14, 7, 0, -7, -14 and 6, 3, 0, -3, -6: variances of the means 490 / 4 / 5 and
  // 90 / 4 / 5, Welch's 841 / 155.125 degrees of freedom, t = 2.5116.
  ASSERT_TRUE(report.interval);
  // 490 / 4 / 5 = 24.5 and 90 / 4 / 5 = 4.5 add up to 29, so sqrt(29) ms is the standard error of
  // the time difference, and dividing by 900000 makes it a time per byte.
  const double se = std::sqrt(29.0) / 900000;
  // More time per byte means a lower speed, so the low bound adds t times the error and the high
  // bound subtracts it.
  EXPECT_NEAR(report.interval->lowKbps, 1000 / (908.0 / 900000 + 2.5116264 * se) * 8 / 1024, 0.01);
  EXPECT_NEAR(report.interval->highKbps, 1000 / (908.0 / 900000 - 2.5116264 * se) * 8 / 1024, 0.01);
  ASSERT_TRUE(report.latencyMs);
  EXPECT_EQ(report.addressFamily, QStringLiteral("IPv4"));
  // The bodies alone come to 5 × (1000000 + 100000) = 5500000 bytes, and the response heads push
  // the count past that.
  EXPECT_GT(report.bytes.received, 5 * 1100000);  // and the heads
  for (const auto& w : report.warnings) EXPECT_NE(w.code, QStringLiteral("ranges_ignored"));

  QFile log(options.logFile);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  // The one URL fills both URL fields of the log entry, next to the start time and speeds from the
  // report.
  EXPECT_EQ(log.readAll(),
            qv::resultLogBytes({options.url1, options.url1, report.startedText, report.kbpsText, report.mbpsText}));

  const QByteArray csv = qv::cli::formatMeasureReport(line, qv::cli::Format::Csv);
  EXPECT_TRUE(csv.contains(",127.0.0.1,IPv4,")) << csv.constData();
  const QByteArray text = qv::cli::formatMeasureReport(line, qv::cli::Format::Text);
  EXPECT_TRUE(text.contains("\nInterval  ")) << text.constData();
  // "(as given)" shows that the sizes came from the options and were not fitted.
  EXPECT_TRUE(text.contains("\nSizes     large 1000000, small 100000 bytes (as given)\n")) << text.constData();
}

// Large downloads that scatter give a wide interval: a warning from ±5 %, and from ±10 % a result
// that is held back (marked, exit status 2) with the rule named, though the window would accept it.
struct WideCase {
  const char* name;
  // One time per round for the large download; the small ones always take 100 ms.
  std::int64_t largeMs[5];
  // True when the spread must push the half-width past 10 % and the result must be held back.
  bool held;
};
class CliWideInterval : public testing::TestWithParam<WideCase> {};

TEST_P(CliWideInterval, WarnedFromFiveAndHeldBackBeyondTenPercent) {
  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  const WideCase& c = GetParam();
  NginxFixture nginx({{QStringLiteral("image.iso"), 2000000}});
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  qv::test::FixedClock clock;
  qv::test::ScriptedTicks ticks;
  // With the small times fixed, the interval's width comes only from the scatter of the large
  // downloads.
  ticks.receiveMs = [&c](int u, int r) -> std::int64_t { return u == 0 ? c.largeMs[r] : 100; };
  qv::cli::MeasureOptions options;
  options.url1 = options.url2 = nginx.url(QStringLiteral("image.iso"));
  options.oneUrl = true;
  options.large = 1000000;
  options.small = 100000;
  options.pauseMs = 5;
  const qv::cli::LineReport line = qv::cli::measureLine(
      {options, {}},
      [](const qv::cli::MeasureOptions& o) {
        qv::cli::MeasureRun run(o);
        return run.exec();
      },
      [] { return false; });
  ASSERT_TRUE(line.download);
  const qv::cli::DirectionReport& report = *line.download;
  ASSERT_EQ(report.transfers.size(), 10u) << report.error.toStdString();
  ASSERT_TRUE(report.interval);
  const double half = report.interval->halfWidthPercent;
  // A held case must exceed 10 %; every case must at least exceed the 5 % at which the warning
  // starts.
  EXPECT_GT(half, c.held ? 10 : 5);
  const QJsonObject j = QJsonDocument::fromJson(qv::cli::formatMeasureReport(line, qv::cli::Format::Json)).object();
  EXPECT_TRUE(codes(j).contains(u"interval_wide"_qs)) << half;
  if (c.held) {
    EXPECT_EQ(qv::cli::exitStatus(line), qv::cli::kExitJudged);
    EXPECT_EQ(j[u"outcome"][u"result"].toString(), u"marked"_qs);
    EXPECT_EQ(j[u"outcome"][u"rule"].toString(), u"interval_wide"_qs);
    EXPECT_TRUE(j[u"outcome"][u"text"].toString().contains(u"wider than ±10 %"_qs))
        << j[u"outcome"][u"text"].toString().toStdString();
  } else {
    EXPECT_LT(half, 10);
    EXPECT_EQ(qv::cli::exitStatus(line), qv::cli::kExitAccepted) << report.result.message.window().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Spreads, CliWideInterval,
                         testing::Values(WideCase{"Seven", {1000, 1060, 940, 1045, 955}, false},
                                         WideCase{"Twenty", {1000, 1200, 800, 1150, 850}, true}),
                         [](const testing::TestParamInfo<WideCase>& i) { return std::string(i.param.name); });

// Ctrl-C while the probe waits for the rest of its range: the run ends at once with what it knows.
TEST(CliOneUrl, InterruptedInTheProbe) {
  ScriptedServer server;
  ScriptedServer::Reply stall;
  // The head promises 1000000 bytes of a 5000000-byte resource.
  stall.head =
      "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999999/5000000\r\nContent-Length: 1000000\r\n\r\n";
  stall.body = QByteArray(1000000, 'x');
  // Only the head and the first 5000 body bytes are sent, after which the connection stalls
  // instead of closing.
  stall.cutAfter = stall.head.size() + 5000;
  stall.end = ScriptedServer::End::Stall;
  server.setReply(stall);
  bool killed = false;
  // The callback receives the started process, so the stall handler can send SIGINT to its pid.
  const auto r = runCli(measure({QStringLiteral("--max-bytes=8000000")}, server.url()), [&](QProcess& p) {
    server.onStall = [&] {
      killed = true;
      ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    };
  });
  ASSERT_TRUE(killed) << r.err.constData();
  // Status 130 is 128 plus the number of SIGINT.
  EXPECT_EQ(r.exitCode, 130);
  const QJsonObject j = r.json();
  EXPECT_EQ(j[u"outcome"][u"result"].toString(), QStringLiteral("interrupted"));
  EXPECT_LE(j[u"probe"][u"bytes"].toInt(), 5000);  // the signal may come before the bytes are read
  EXPECT_TRUE(j[u"downloads"].toArray().isEmpty());
  EXPECT_EQ(j[u"server"][u"address"].toString(), QStringLiteral("127.0.0.1"));
  // The interrupted request was the probe's, for bytes 0-999999.
  EXPECT_EQ(server.lastRequest().contains("Range: bytes=0-999999\r\n"), true) << server.lastRequest().constData();
}

TEST(CliOneUrl, OptionsThatDoNotFit) {
  const QString url = QStringLiteral("http://127.0.0.1:9/a");
  const QList<QStringList> cases = {
      {QStringLiteral("--large=1000")},
      {QStringLiteral("--large=1000"), QStringLiteral("--small=1000")},
      {QStringLiteral("--large=1000"), QStringLiteral("--small=10"), url},
      {QStringLiteral("--seconds=0")},
      {QStringLiteral("--max-bytes=-5")},
  };
  // Each case must be refused with status 1 and a message that carries the program's prefix.
  for (const QStringList& extra : cases) {
    const auto r =
        runCli(QStringList{QStringLiteral("measure"), QStringLiteral("--no-capacity")} + extra + QStringList{url});
    EXPECT_EQ(r.exitCode, 1) << extra.join(u' ').toStdString();
    EXPECT_TRUE(r.errText().startsWith(u"quorvel-cli: ")) << r.err.constData();
  }
}

}  // namespace
