// quorvel-cli measure with one URL against lines that fool a naive figure: a shaper that sends the
// first 4 MiB of every response at once, and a download that stalls for a second. The server paces
// by its own clock; the figure is checked against what the server itself timed, so a busy machine
// moves both alike.
#include <QJsonArray>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/support/scripted_server.h"
#include "tests/support/workdir.h"

namespace {

using qv::test::ScriptedServer;
using qvtest::runCli;

constexpr qint64 kFileSize = 512LL << 20;
// 41943 bytes every 10 ms: 4 MiB/s.
constexpr qsizetype kPiece = 41943;
constexpr int kIntervalMs = 10;
constexpr double kPace = kPiece * 1000.0 / kIntervalMs;

qint64 rangeLength(const QByteArray& request) {
  const qsizetype at = request.indexOf("Range: bytes=0-");
  if (at < 0) return kFileSize;
  const qsizetype from = at + 15;
  return request.mid(from, request.indexOf('\r', from) - from).toLongLong() + 1;
}

struct Line {
  qsizetype burst = 0;
  int stallRequest = -1;  // the request (from 1, the probe's) that stalls for a second
  // From this request on the file is another: shorter, or with another ETag.
  int changeRequest = -1;
  bool changeEtag = false;
  // The stall is a trickle at 1 % of the pace rather than silence.
  bool trickle = false;
  // A shaper's bucket: `burst` goes out at once only after the line was idle this long (0: always).
  int burstAfterIdleMs = 0;
  // Every response starts as slow start does on a lossy line: a climb, an overshoot to three times
  // the pace until a loss halves it, and a climb back.
  bool overshoot = false;
};

// A large file served by ranges over the paced line. `bursts` records, per request, whether the
// burst went out.
void serve(ScriptedServer& server, const Line& line, QList<bool>* bursts = nullptr) {
  server.replyFor = [&server, line, bursts](const QByteArray& request) {
    const qint64 length = rangeLength(request);
    const bool changed = line.changeRequest > 0 && server.requestCount() >= line.changeRequest;
    const qint64 size = changed && !line.changeEtag ? kFileSize - (1 << 20) : kFileSize;
    ScriptedServer::Reply r;
    r.head = "HTTP/1.0 206 Partial Content\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes 0-" +
             QByteArray::number(length - 1) + '/' + QByteArray::number(size) +
             "\r\nContent-Length: " + QByteArray::number(length) + "\r\nETag: \"" +
             (changed && line.changeEtag ? "v2" : "v1") + "\"\r\n\r\n";
    r.body = QByteArray(length, 'x');
    r.headAlone = true;
    const bool burst = line.burstAfterIdleMs == 0 || server.idleMs() >= line.burstAfterIdleMs;
    r.leadBytes = burst ? line.burst : 0;
    if (bursts) bursts->append(burst);
    r.chunkBytes = kPiece;
    r.intervalMs = kIntervalMs;
    if (server.requestCount() == line.stallRequest && line.trickle) {
      r.pieceBytes = [](int k) { return k > 60 && k <= 160 ? kPiece / 100 : kPiece; };
    } else if (server.requestCount() == line.stallRequest) {
      r.stallAfterPiece = 60;
      r.stallMs = 1000;
    }
    if (line.overshoot) {
      r.pieceBytes = [](int k) {
        if (k <= 10) return kPiece * k / 10;
        if (k <= 40) return 3 * kPiece;
        if (k <= 60) return kPiece / 2;
        return k <= 80 ? kPiece * 4 / 5 : kPiece;
      };
    }
    return r;
  };
}

// The rate the server's own timings give, from the downloads after the probe that the run kept.
double serverRate(const ScriptedServer& server, const QJsonArray& downloads) {
  const QList<ScriptedServer::Exchange> ex = server.exchanges();
  double sum[2] = {0, 0};
  int n[2] = {0, 0};
  qint64 bytes[2] = {0, 0};
  for (qsizetype i = 0; i < downloads.size() && i + 1 < ex.size(); ++i) {
    const QJsonObject d = downloads[i].toObject();
    const ScriptedServer::Exchange& e = ex[i + 1];
    if (d[u"repeated"].toBool() || e.lastByteAtMs < 0) continue;
    const int u = d[u"url"].toInt() - 1;
    sum[u] += static_cast<double>(e.lastByteAtMs - e.requestAtMs);
    ++n[u];
    bytes[u] = rangeLength(e.request);
  }
  if (n[0] == 0 || n[1] == 0) return 0;
  return static_cast<double>(bytes[0] - bytes[1]) / (sum[0] / n[0] - sum[1] / n[1]) * 1000;
}

QStringList codes(const QJsonObject& j) {
  QStringList out;
  for (const QJsonValue& w : j[u"warnings"].toArray()) out << w[u"code"].toString();
  return out;
}

QString warningText(const QJsonObject& j, const QString& code) {
  for (const QJsonValue& w : j[u"warnings"].toArray()) {
    if (w[u"code"].toString() == code) return w[u"text"].toString();
  }
  return {};
}

qvtest::CliResult measure(ScriptedServer& server) {
  // Without latency probes: their requests would shift the server's scripted request counts.
  return runCli({u"measure"_qs, u"--no-capacity"_qs, u"--format=json"_qs, u"--pause=100"_qs, u"--rounds=3"_qs,
                 u"--max-bytes=400000000"_qs, u"--no-latency"_qs, server.url(u"/image.iso"_qs)},
                {}, {}, 180000);
}

TEST(CliLineFaults, ABurstAtTheStartOfEveryResponseIsNamedAndCancels) {
  ScriptedServer server;
  serve(server, {4 << 20, -1});
  const auto r = measure(server);
  const QJsonObject j = r.json();
  ASSERT_FALSE(r.crashed);
  ASSERT_NE(r.exitCode, 1) << r.out.constData() << r.err.constData();
  ASSERT_TRUE(j[u"estimate"].isObject()) << r.out.constData();
  EXPECT_TRUE(codes(j).contains(u"burst"_qs)) << r.out.constData();
  // Its size as the probe measured it (at least the 4 MiB sent at once; a server late with its
  // pace on a busy machine sends more ahead of it), named in the warning.
  const double burst = j[u"probe"][u"burst_bytes"].toDouble();
  EXPECT_GE(burst, 0.95 * (4 << 20)) << r.out.constData();
  EXPECT_TRUE(warningText(j, u"burst"_qs)
                  .contains(u"The first "_qs + QString::number(burst / 1048576, 'f', 1) + u" MiB came at"_qs))
      << r.out.constData();
  EXPECT_TRUE(warningText(j, u"burst"_qs).contains(u"the figure is the sustained rate"_qs));
  // The small download holds the burst twice over.
  EXPECT_GE(j[u"sizes"][u"small"].toInteger(), 2 * burst);
  const double estimate = j[u"estimate"][u"kbps"].toDouble() * 128;
  const double reference = serverRate(server, j[u"downloads"].toArray());
  EXPECT_NEAR(reference, kPace, 0.1 * kPace);
  EXPECT_NEAR(estimate, reference, 0.03 * reference) << r.out.constData();
}

// A bucket that refills only while the line is idle: the probe empties it, and the first timed
// download waits the same pause as every later one, so each starts with a full bucket.
TEST(CliLineFaults, TheFirstRoundStartsWithTheBucketTheOthersHave) {
  ScriptedServer server;
  QList<bool> bursts;
  Line line;
  line.burst = 2 << 20;
  // Well apart, so that a busy machine's late timers do not blur which transfers followed a pause.
  line.burstAfterIdleMs = 600;
  serve(server, line, &bursts);
  const auto r = runCli({u"measure"_qs, u"--no-capacity"_qs, u"--format=json"_qs, u"--pause=1000"_qs, u"--rounds=3"_qs,
                         u"--max-bytes=400000000"_qs, u"--no-latency"_qs, server.url(u"/image.iso"_qs)},
                        {}, {}, 180000);
  const QJsonObject j = r.json();
  ASSERT_FALSE(r.crashed);
  ASSERT_NE(r.exitCode, 1) << r.out.constData() << r.err.constData();
  const QJsonArray downloads = j[u"downloads"].toArray();
  ASSERT_EQ(downloads.size(), 6) << r.out.constData();
  ASSERT_EQ(bursts.size(), 7);
  for (qsizetype i = 1; i < bursts.size(); ++i) EXPECT_TRUE(bursts[i]) << "request " << i + 1;
  std::vector<double> large;
  for (const QJsonValue& d : downloads) {
    if (d[u"url"].toInt() == 1) large.push_back(d[u"receive_ms"].toDouble());
  }
  ASSERT_EQ(large.size(), 3u);
  EXPECT_NEAR(large[0], (large[1] + large[2]) / 2, 0.05 * large[0]) << r.out.constData();
  EXPECT_TRUE(codes(j).contains(u"burst"_qs)) << r.out.constData();
  const double estimate = j[u"estimate"][u"kbps"].toDouble() * 128;
  EXPECT_NEAR(estimate, kPace, 0.05 * kPace) << r.out.constData();
}

// Slow start that overshoots the sustained rate until a loss cuts it is no shaper's burst.
TEST(CliLineFaults, SlowStartCutByALossIsNoBurst) {
  ScriptedServer server;
  Line line;
  line.overshoot = true;
  serve(server, line);
  const auto r = runCli({u"measure"_qs, u"--no-capacity"_qs, u"--format=json"_qs, u"--pause=100"_qs, u"--rounds=2"_qs,
                         u"--max-bytes=400000000"_qs, u"--no-latency"_qs, server.url(u"/image.iso"_qs)},
                        {}, {}, 180000);
  const QJsonObject j = r.json();
  ASSERT_FALSE(r.crashed);
  ASSERT_NE(r.exitCode, 1) << r.out.constData() << r.err.constData();
  ASSERT_TRUE(j[u"probe"].isObject()) << r.out.constData();
  EXPECT_FALSE(codes(j).contains(u"burst"_qs)) << r.out.constData();
  EXPECT_FALSE(j[u"probe"].toObject().contains(u"burst_bytes"_qs)) << r.out.constData();
}

class CliStall : public testing::TestWithParam<bool> {};

// A second of silence, or of a trickle at 1 % of the pace, in the second large download.
TEST_P(CliStall, AStalledDownloadIsNamedAndMadeAgain) {
  ScriptedServer server;
  Line line;
  line.stallRequest = 4;  // the probe, large, small, then the second large stalls
  line.trickle = GetParam();
  serve(server, line);
  const auto r = measure(server);
  const QJsonObject j = r.json();
  ASSERT_FALSE(r.crashed);
  ASSERT_NE(r.exitCode, 1) << r.out.constData() << r.err.constData();
  ASSERT_TRUE(j[u"estimate"].isObject()) << r.out.constData();
  ASSERT_TRUE(codes(j).contains(u"stall"_qs)) << r.out.constData();
  EXPECT_TRUE(warningText(j, u"stall"_qs).contains(u"download 3 waited"_qs)) << r.out.constData();
  const QJsonArray downloads = j[u"downloads"].toArray();
  ASSERT_EQ(downloads.size(), 7);
  EXPECT_TRUE(downloads[2][u"repeated"].toBool());
  EXPECT_GT(downloads[2][u"stall_ms"].toDouble(), 800);
  EXPECT_EQ(downloads[3][u"url"].toInt(), 1);  // the same download again
  const double estimate = j[u"estimate"][u"kbps"].toDouble() * 128;
  const double reference = serverRate(server, downloads);
  EXPECT_NEAR(reference, kPace, 0.1 * kPace);
  EXPECT_NEAR(estimate, reference, 0.03 * reference) << r.out.constData();
}

INSTANTIATE_TEST_SUITE_P(SilenceOrTrickle, CliStall, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Trickle" : "Silence"; });

// A file replaced during the run (another size, another ETag) ends it with an error, and the log
// gets no entry of the mixed figures.
TEST(CliLineFaults, AFileThatChangesEndsTheRunAndNothingIsLogged) {
  for (const bool etag : {false, true}) {
    SCOPED_TRACE(etag ? "ETag" : "size");
    ScriptedServer server;
    serve(server, {0, -1, 4, etag});
    qvtest::WorkDir dir;
    const QString log = dir.file(u"resultlog.txt"_qs);
    const auto r =
        runCli({u"measure"_qs, u"--no-capacity"_qs, u"--pause=10"_qs, u"--rounds=3"_qs, u"--no-latency"_qs,
                u"--large=1000000"_qs, u"--small=250000"_qs, u"--log"_qs, log, server.url(u"/image.iso"_qs)});
    ASSERT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 1) << r.out.constData();
    EXPECT_TRUE(r.errText().contains(u"The file changed during the measurement: "_qs + server.url(u"/image.iso"_qs)))
        << r.err.constData();
    EXPECT_EQ(server.requestCount(), 4);
    EXPECT_FALSE(QFile::exists(log) && QFileInfo(log).size() > 0);
  }
}

// Two files on a line that sends the first 4 MiB of every response at once: a small file of 2 MiB
// rides wholly in the burst, so the difference comes out high. The result is held back.
TEST(CliLineFaults, TwoFilesWithinABurstAreHeldBack) {
  ScriptedServer server;
  server.replyFor = [](const QByteArray& request) {
    ScriptedServer::Reply r = ScriptedServer::ok(QByteArray(request.contains("/large") ? 16 << 20 : 2 << 20, 'x'));
    r.headAlone = true;
    r.leadBytes = 4 << 20;
    r.chunkBytes = kPiece;
    r.intervalMs = kIntervalMs;
    return r;
  };
  const auto r = runCli({u"measure"_qs, u"--no-capacity"_qs, u"--format=json"_qs, u"--no-latency"_qs, u"--pause=100"_qs,
                         u"--rounds=2"_qs, server.url(u"/large"_qs), server.url(u"/small"_qs)});
  const QJsonObject j = r.json();
  ASSERT_FALSE(r.crashed);
  EXPECT_NE(j[u"outcome"][u"result"].toString(), u"accepted"_qs) << r.out.constData();
  EXPECT_EQ(r.exitCode, 2) << r.out.constData() << r.err.constData();
  // Small downloads that take next to nothing may differ threefold on a busy machine and end the
  // run by its test instead: refused too, but with no estimate to name the burst in.
  if (j[u"estimate"].isObject()) {
    EXPECT_TRUE(codes(j).contains(u"burst"_qs)) << r.out.constData();
  }
}

}  // namespace
