// quorvel-cli measure --upload against the in-test upload server, which reads each body at its own
// pace: the figure is checked against what the server itself timed, so a busy machine moves both
// alike. And the latency probes' figures against a scripted server.
#include <QJsonArray>

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/cli/cli_process.h"
#include "tests/support/scripted_server.h"
#include "tests/support/upload_server.h"

namespace {

using namespace Qt::StringLiterals;
using qv::test::ScriptedServer;
using qv::test::UploadServer;
using qvtest::runCli;

constexpr qint64 kPace = 4LL << 20;  // 4 MiB/s

// The rate the server's own timings give: each body from its head to the answer, the probe (the
// first body) left out, the transfers the run made again too.
double serverRate(const UploadServer& server, const QJsonArray& transfers) {
  QList<UploadServer::Upload> bodies;
  for (const UploadServer::Upload& u : server.uploads()) {
    if (u.declared > 0) bodies << u;
  }
  double sum[2] = {0, 0};
  int n[2] = {0, 0};
  qint64 bytes[2] = {0, 0};
  for (qsizetype i = 0; i < transfers.size() && i + 1 < bodies.size(); ++i) {
    const QJsonObject t = transfers[i].toObject();
    const UploadServer::Upload& b = bodies[i + 1];
    if (t[u"repeated"].toBool() || b.answeredAtMs < 0) continue;
    const int k = t[u"url"].toInt() - 1;
    sum[k] += b.answeredAtMs - b.headAtMs;
    ++n[k];
    bytes[k] = b.declared;
  }
  if (n[0] == 0 || n[1] == 0) return 0;
  return static_cast<double>(bytes[0] - bytes[1]) / (sum[0] / n[0] - sum[1] / n[1]) * 1000;
}

TEST(CliUpload, EstimateIsTheServersPaceAndStaysWithinTheBudget) {
  UploadServer server(UploadServer::Script{.bytesPerSecond = kPace});
  constexpr qint64 kBudget = 120'000'000;
  const auto r = runCli({u"measure"_s, u"--no-capacity"_s, u"--format=json"_s, u"--pause=100"_s, u"--rounds=3"_s,
                         u"--max-bytes=%1"_s.arg(kBudget), u"--upload"_s, server.url()});
  ASSERT_FALSE(r.crashed);
  EXPECT_NE(r.exitCode, 1) << r.err.constData();
  const QJsonObject j = r.json();
  // No downloads: no rows for them, their figures null.
  EXPECT_FALSE(j.contains(u"downloads"_s));
  EXPECT_TRUE(j[u"estimate"].isNull());
  const QJsonObject up = j[u"upload"].toObject();
  ASSERT_TRUE(up[u"estimate"].isObject()) << r.out.constData() << r.err.constData();
  EXPECT_TRUE(up[u"sizes"][u"fitted"].toBool());
  EXPECT_TRUE(up[u"probe"].isObject());
  const QJsonArray transfers = up[u"transfers"].toArray();
  ASSERT_GE(transfers.size(), 6);
  const double estimate = up[u"estimate"][u"bits_per_second"].toDouble() / 8;
  const double reference = serverRate(server, transfers);
  EXPECT_NEAR(reference, kPace, 0.1 * kPace);
  EXPECT_NEAR(estimate, reference, 0.03 * reference) << r.out.constData();
  ASSERT_TRUE(up[u"interval"].isObject());
  EXPECT_LE(up[u"interval"][u"low_bits_per_second"].toDouble(), up[u"estimate"][u"bits_per_second"].toDouble());
  // What the server read, heads and bodies, the probe's among them.
  qint64 received = 0;
  for (const UploadServer::Upload& u : server.uploads()) received += u.head.size() + u.received;
  EXPECT_LE(received, kBudget);
  EXPECT_LE(up[u"bytes_moved"].toDouble(), kBudget);
  // The progress lines give the precise clock's times to the microsecond, not to the last binary digit.
  int sends = 0;
  for (auto m = QRegularExpression(u"  send (\\d+)(\\.\\d*)? ms"_s).globalMatch(r.errText()); m.hasNext(); ++sends) {
    EXPECT_LE(m.next().captured(2).size(), 4) << r.err.constData();
  }
  EXPECT_EQ(sends, up[u"transfers"].toArray().size());
  // Probes under the uploads' load, none under downloads that were not made.
  const QJsonObject lat = j[u"latency"].toObject();
  EXPECT_TRUE(lat[u"loaded_upload_ms"].isDouble());
  EXPECT_TRUE(lat[u"loaded_download_ms"].isNull());
  EXPECT_GT(j[u"responsiveness"][u"upload_rpm"].toDouble(), 0);
}

// A server that wants Basic authentication gets it from every part of an upload run: the timed
// uploads, the probes and the load beside them. The password is shown nowhere.
TEST(CliUpload, TheUrlsCredentialsGoWithEveryRequest) {
  UploadServer server(UploadServer::Script{.bytesPerSecond = kPace, .requireAuthorization = "Basic dTpzZWNyZXQ="});
  const QString url = u"http://u:secret@127.0.0.1:%1/upload/body"_s.arg(server.port());
  const auto r = runCli({u"measure"_s, u"--format=json"_s, u"--pause=100"_s, u"--rounds=2"_s, u"--max-bytes=30000000"_s,
                         u"--upload"_s, url});
  ASSERT_FALSE(r.crashed);
  EXPECT_NE(r.exitCode, 1) << r.err.constData();
  EXPECT_FALSE(r.out.contains("secret") || r.err.contains("secret")) << r.out.constData() << r.err.constData();
  const QJsonObject j = r.json();
  EXPECT_TRUE(j[u"upload"][u"estimate"].isObject()) << r.out.constData();
  EXPECT_TRUE(j[u"latency"][u"loaded_upload_ms"].isDouble()) << r.out.constData();
  int probes = 0;
  int bodies = 0;
  for (const UploadServer::Upload& u : server.uploads()) {
    EXPECT_TRUE(u.head.contains("\r\nAuthorization: Basic dTpzZWNyZXQ=\r\n")) << u.head.constData();
    ++(u.declared > 0 ? bodies : probes);
  }
  EXPECT_GT(probes, 0);
  EXPECT_GT(bodies, 2);
}

TEST(CliUpload, AnAnswerOutside2xxIsAnErrorNamingIt) {
  UploadServer server(UploadServer::Script{.statusLine = "HTTP/1.1 403 Forbidden"});
  const auto r =
      runCli({u"measure"_s, u"--no-capacity"_s, u"--format=json"_s, u"--no-latency"_s, u"--upload"_s, server.url()});
  ASSERT_FALSE(r.crashed);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.errText().contains(u"403 Forbidden"_s)) << r.err.constData();
  EXPECT_EQ(r.json()[u"upload"][u"outcome"][u"result"].toString(), u"error"_s);
}

// Idle probes before the downloads, loaded ones beside the large; --no-latency leaves them all out.
TEST(CliUpload, LatencyProbesAtRestAndUnderLoad) {
  for (const bool probes : {true, false}) {
    ScriptedServer server;
    qvtest::serveTwoFiles(server, 2000000, 200000, 5, 20000, 5);
    QStringList args{u"measure"_s,    u"--no-capacity"_s,      u"--format=json"_s,     u"--pause=10"_s,
                     u"--rounds=2"_s, server.url(u"/large"_s), server.url(u"/small"_s)};
    if (!probes) args << u"--no-latency"_s;
    const auto r = runCli(args);
    ASSERT_FALSE(r.crashed);
    ASSERT_NE(r.exitCode, 1) << r.err.constData();
    const QJsonObject j = r.json();
    const QJsonObject lat = j[u"latency"].toObject();
    EXPECT_TRUE(j[u"latency_ms"].isDouble());
    if (!probes) {
      EXPECT_EQ(lat[u"idle_samples"].toInt(), 0);
      EXPECT_EQ(lat[u"probe_lost"].toInt(), 0);
      EXPECT_TRUE(lat[u"idle_ms"].isNull());
      EXPECT_TRUE(lat[u"loaded_download_ms"].isNull());
      EXPECT_TRUE(j[u"responsiveness"][u"download_rpm"].isNull());
      continue;
    }
    // Neither a probe (one byte) nor the load (longer ranges) reaches the server while a timed
    // download is on the line: they cannot move the estimate.
    const auto exchanges = server.exchanges();
    int timed = 0;
    const auto probed = std::count_if(exchanges.begin(), exchanges.end(),
                                      [](const auto& e) { return e.request.contains("Range: bytes=0-0\r\n"); });
    for (const auto& t : exchanges) {
      if (t.request.contains("Range:")) continue;
      ++timed;
      ASSERT_GE(t.lastByteAtMs, 0);
      for (const auto& other : exchanges) {
        if (!other.request.contains("Range:")) continue;
        EXPECT_FALSE(other.requestAtMs > t.requestAtMs && other.requestAtMs < t.lastByteAtMs)
            << other.request.constData() << " at " << other.requestAtMs << " ms, during a timed download from "
            << t.requestAtMs << " to " << t.lastByteAtMs << " ms";
      }
    }
    EXPECT_EQ(timed, 4);
    EXPECT_GT(probed, 0);
    EXPECT_EQ(lat[u"idle_samples"].toInt(), 10 - lat[u"probe_lost"].toInt());
    EXPECT_GT(lat[u"idle_samples"].toInt(), 0);
    EXPECT_GT(lat[u"idle_ms"].toDouble(), 0);
    EXPECT_GE(lat[u"jitter_ms"].toDouble(), 0);
    ASSERT_TRUE(lat[u"loaded_download_ms"].isDouble()) << r.out.constData();
    EXPECT_GE(lat[u"loaded_download_p90_ms"].toDouble(), lat[u"loaded_download_ms"].toDouble());
    EXPECT_GT(j[u"responsiveness"][u"download_rpm"].toDouble(), 0);
    EXPECT_TRUE(lat[u"loaded_upload_ms"].isNull());
    EXPECT_FALSE(j.contains(u"upload"_s));
  }
}

}  // namespace
