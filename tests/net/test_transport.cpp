// What every kind of transfer does alike because they share one transport: the URL's credentials,
// a strict status line, the connect options, and bytes counted on the wire.
#include <QEventLoop>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include "net/httpclient.h"
#include "net/httpupload.h"
#include "net/latencyprobe.h"
#include "net/workingload.h"
#include "platform/errors.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_ca.h"
#include "tests/support/upload_server.h"

namespace {

using qv::ConnectOptions;
using qv::WorkingLoad;
using qv::test::ScriptedServer;
using qv::test::UploadServer;

constexpr qint64 kKiB = 1024;

enum class Kind { Get, Upload, LoadDownload, LoadUpload, Probe };

struct Outcome {
  bool ok = false;
  QString error;  // the message of a failed transfer (probes have none)
  int status = 0;
};

// Runs the load until it ends by itself; false when it had not after a minute (a hang, not a bound).
bool runToEnd(WorkingLoad& load) {
  QEventLoop loop;
  bool ended = false;
  load.onEnded = [&] {
    ended = true;
    loop.quit();
  };
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  if (load.running()) loop.exec();
  return ended || !load.running();
}

// Runs a blocking call; the error message of a failed one.
template <typename Call>
QString errorOf(Call call) {
  try {
    call();
  } catch (const qv::PlatformError& e) {
    return e.message();
  }
  return {};
}

// One transfer of the kind, as the command line sets them up.
Outcome runOnce(Kind kind, const QString& url, const ConnectOptions& options = {}) {
  Outcome out;
  switch (kind) {
    case Kind::Get: {
      qv::HttpClient client;
      client.setConnectOptions(options);
      client.setRules({.requireStatusLine = true, .sendCredentials = true});
      out.error = errorOf([&] { client.Get(url); });
      out.status = client.facts().status;
      break;
    }
    case Kind::Upload: {
      qv::HttpUpload upload;
      upload.setConnectOptions(options);
      out.error = errorOf([&] { upload.Put(url, 100 * kKiB); });
      out.status = upload.facts().status;
      break;
    }
    case Kind::LoadDownload:
    case Kind::LoadUpload: {
      WorkingLoad load;
      load.setConnectOptions(options);
      load.onFlowFailed = [&](int, const qv::Text& error, int status) {
        out.error = qv::userText(error);
        out.status = status;
      };
      load.start(url, kind == Kind::LoadUpload ? WorkingLoad::Direction::Upload : WorkingLoad::Direction::Download, 1,
                 64 * 1024 * kKiB, 100 * kKiB);
      // The first transfer's end tells: a flow that succeeds is begun again.
      QEventLoop loop;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (load.completed() + load.failed() > 0 || !load.running()) loop.quit();
      });
      poll.start(1);
      QTimer::singleShot(60000, &loop, &QEventLoop::quit);
      loop.exec();
      load.stop();
      out.ok = load.completed() > 0 && load.failed() == 0;
      return out;
    }
    case Kind::Probe: {
      qv::LatencyProbe probe;
      probe.setConnectOptions(options);
      std::vector<qv::LatencyProbe::Sample> samples;
      out.error = errorOf([&] {
        probe.setUrl(url);
        samples = probe.idle(1, 0);
      });
      if (!samples.empty()) out.status = samples[0].status;
      out.ok = samples.size() == 1 && !samples[0].lost && out.status >= 200 && out.status < 300;
      return out;
    }
  }
  out.ok = out.error.isEmpty();
  return out;
}

class EveryTransfer : public ::testing::TestWithParam<Kind> {};

// A server that wants Basic authentication gets it from every transfer, and no message shows the
// password, whether the server takes it or not.
TEST_P(EveryTransfer, SendsTheUrlsCredentials) {
  struct Case {
    const char* name;
    QByteArray wanted;  // user:password the server takes
    bool ok;
  };
  for (const Case& c : {Case{"taken", "user:secret", true}, Case{"refused", "user:other", false}}) {
    SCOPED_TRACE(c.name);
    UploadServer server({.requireAuthorization = "Basic " + c.wanted.toBase64()});
    const QString url = QStringLiteral("http://user:secret@127.0.0.1:%1/upload/body").arg(server.port());
    const Outcome out = runOnce(GetParam(), url);
    EXPECT_EQ(out.ok, c.ok) << out.error.toStdString();
    // A load's flow tells its status when it fails.
    const bool load = GetParam() == Kind::LoadDownload || GetParam() == Kind::LoadUpload;
    EXPECT_EQ(out.status, c.ok ? (load ? 0 : 201) : 401);
    EXPECT_FALSE(out.error.contains(u"secret")) << out.error.toStdString();
    // Probes have no message: their status says it.
    if (!c.ok && GetParam() != Kind::Probe) {
      EXPECT_TRUE(out.error.contains(u"401")) << out.error.toStdString();
    }
    ASSERT_FALSE(server.uploads().isEmpty());
    EXPECT_TRUE(server.uploads().first().head.contains("\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n"))
        << server.uploads().first().head.constData();
  }
}

// The status line is read in one place, so a code that is not three digits is refused by all.
TEST_P(EveryTransfer, RefusesAStatusWithoutThreeDigits) {
  for (const QByteArray line : {"HTTP/1.1 20 OK", "HTTP/1.1 2000 OK", "HTTP/1.1 200 OK"}) {
    SCOPED_TRACE(line.constData());
    UploadServer server({.statusLine = line});
    const Outcome out = runOnce(GetParam(), server.url());
    EXPECT_EQ(out.ok, line == "HTTP/1.1 200 OK") << out.error.toStdString();
    if (!out.ok && GetParam() != Kind::Probe) {
      EXPECT_TRUE(out.error.contains(u"not HTTP")) << out.error.toStdString();
    }
  }
}

// The options reach every socket: an address family the name has no address in cannot connect,
// nor can an interface that does not exist; the loopback ones can.
TEST_P(EveryTransfer, ConnectsAsTold) {
  UploadServer server;  // 127.0.0.1 only, and "localhost" names no IPv6 address here
  const QString url = QStringLiteral("http://localhost:%1/upload/body").arg(server.port());
  EXPECT_TRUE(runOnce(GetParam(), url, {.family = ConnectOptions::Family::IPv4}).ok);
  EXPECT_FALSE(server.uploads().isEmpty());
  UploadServer unreached;
  const QString unreachedUrl = QStringLiteral("http://localhost:%1/upload/body").arg(unreached.port());
  EXPECT_FALSE(runOnce(GetParam(), unreachedUrl, {.family = ConnectOptions::Family::IPv6}).ok);
  const Outcome noDevice = runOnce(GetParam(), unreachedUrl, {.interfaceName = QStringLiteral("qvnosuch0")});
  EXPECT_FALSE(noDevice.ok);
  if (GetParam() != Kind::Probe) {
    EXPECT_TRUE(noDevice.error.contains(u"qvnosuch0")) << noDevice.error.toStdString();
  }
  EXPECT_TRUE(unreached.uploads().isEmpty());
  EXPECT_TRUE(runOnce(GetParam(), url, {.source = QHostAddress(QHostAddress::LocalHost)}).ok);
  EXPECT_TRUE(runOnce(GetParam(), url, {.interfaceName = QStringLiteral("lo")}).ok);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryTransfer,
                         ::testing::Values(Kind::Get, Kind::Upload, Kind::LoadDownload, Kind::LoadUpload, Kind::Probe),
                         [](const auto& info) {
                           switch (info.param) {
                             case Kind::Get: return "Get";
                             case Kind::Upload: return "Upload";
                             case Kind::LoadDownload: return "LoadDownload";
                             case Kind::LoadUpload: return "LoadUpload";
                             case Kind::Probe: return "Probe";
                           }
                           return "";
                         });

ScriptedServer::Reply withHead(QByteArray head, QByteArray body) {
  ScriptedServer::Reply r;
  r.head = std::move(head);
  r.body = std::move(body);
  return r;
}

// A download's wire bytes are the server's: the head, the chunk framing, and what a server that
// ignores the range sends past it until the connection is closed. The request is what went out.
TEST(WireBytes, DownloadCountsWhatTheServerSent) {
  qv::HttpClient client;
  client.setRules({.requireStatusLine = true, .decodeChunked = true, .wideLengths = true});

  const QByteArray head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const QByteArray chunked = "5\r\nhello\r\n1;x=y\r\n!\r\n0\r\nT: 1\r\n\r\n";
  ScriptedServer server(withHead(head, chunked));
  client.Get(server.url());
  EXPECT_EQ(client.bytesReceived(), 6);
  EXPECT_EQ(client.wireBytes().received, head.size() + chunked.size());
  EXPECT_EQ(client.wireBytes().sent, server.lastRequest().size());

  // All of it is sent at once and the server keeps the connection: the client stops reading at
  // the range, but what had come by the close counts.
  ScriptedServer::Reply whole = ScriptedServer::ok(QByteArray(64 * kKiB, 'x'));
  whole.end = ScriptedServer::End::Stall;
  server.setReply(whole);
  client.setByteRange(1000);
  client.Get(server.url());
  EXPECT_EQ(client.bytesReceived(), 1000);
  EXPECT_GT(client.wireBytes().received, whole.head.size() + 1000);
  EXPECT_LE(client.wireBytes().received, whole.head.size() + whole.body.size());
}

TEST(WireBytes, UploadAndProbesCountBothWays) {
  UploadServer server;
  qv::HttpUpload upload;
  upload.Put(server.url(), 300 * kKiB);
  const QByteArray reply = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(upload.wireBytes().sent, server.uploads().last().head.size() + 300 * kKiB);
  EXPECT_EQ(upload.wireBytes().received, reply.size());

  qv::LatencyProbe probe;
  probe.setUrl(server.url());
  ASSERT_EQ(probe.idle(3, 0).size(), 3u);
  EXPECT_EQ(probe.wireBytes().sent, 3 * server.uploads().last().head.size());
  // A probe closes once the status line is in; the rest counts where it came before the close.
  EXPECT_GE(probe.wireBytes().received, 3 * qsizetype(sizeof "HTTP/1.1 201 Created\r\n" - 1));
  EXPECT_LE(probe.wireBytes().received, 3 * reply.size());
}

// The range a request asks for: bytes=0-N gives N + 1; -1 without one.
qint64 rangeAsked(const QByteArray& request) {
  const auto m = QRegularExpression(u"\r\nRange: bytes=0-(\\d+)\r\n"_qs).match(QString::fromLatin1(request));
  return m.hasMatch() ? m.captured(1).toLongLong() + 1 : -1;
}

// A server that honours ranges, counting the bytes it sends.
struct RangeServer {
  RangeServer() {
    server.replyFor = [this](const QByteArray& request) {
      ScriptedServer::Reply r = ScriptedServer::ok(QByteArray(rangeAsked(request), 'x'));
      r.head.replace("200 OK", "206 Partial Content");
      sent += r.head.size() + r.body.size();
      r.chunkBytes = 64 * kKiB;
      r.intervalMs = 1;
      return r;
    };
  }
  qint64 requestBytes() const {
    qint64 n = 0;
    for (const auto& e : server.exchanges()) n += e.request.size();
    return n;
  }
  ScriptedServer server;
  qint64 sent = 0;
};

// Each flow asks for its share of the allowance from the start, not what one flow leaves over,
// and the bytes the load counts are the server's to the byte.
TEST(WorkingLoadShares, FlowsShareTheAllowanceFromTheStart) {
  constexpr qint64 kAllowance = 4 * 1024 * kKiB;
  RangeServer ranges;
  WorkingLoad load;
  load.start(ranges.server.url(), WorkingLoad::Direction::Download, 4, kAllowance, qint64{1} << 30);
  ASSERT_TRUE(runToEnd(load));
  ASSERT_GE(ranges.server.exchanges().size(), 4);
  for (int i = 0; i < 4; ++i) {
    const qint64 asked = rangeAsked(ranges.server.exchanges()[i].request);
    EXPECT_GT(asked, kAllowance / 4 - 2 * kKiB) << i;
    EXPECT_LE(asked, kAllowance / 4) << i;
  }
  EXPECT_EQ(load.completed(), ranges.server.exchanges().size());
  EXPECT_EQ(load.wireBytes().received, ranges.sent);
  EXPECT_EQ(load.wireBytes().sent, ranges.requestBytes());
  EXPECT_LE(load.bytesMoved(), kAllowance);

  UploadServer uploads;
  load.start(uploads.url(), WorkingLoad::Direction::Upload, 3, 3 * 1024 * kKiB, qint64{1} << 30);
  ASSERT_TRUE(runToEnd(load));
  ASSERT_EQ(uploads.uploads().size(), 3);
  for (const UploadServer::Upload& u : uploads.uploads()) {
    EXPECT_GT(u.declared, 1024 * kKiB - 2 * kKiB);
    EXPECT_EQ(u.received, u.declared);
  }
  EXPECT_LE(load.bytesMoved(), 3 * 1024 * kKiB);
}

// Flows added one by one, each with its own figures while it runs, and a refused one told.
TEST(WorkingLoadShares, FlowsAddedLaterReportTheirBytesAndTcpState) {
  ScriptedServer::Reply slow = ScriptedServer::ok(QByteArray(512 * kKiB, 'x'));
  slow.chunkBytes = 16 * kKiB;
  slow.intervalMs = 20;
  ScriptedServer server(slow);
  WorkingLoad load;
  load.start(server.url(), WorkingLoad::Direction::Download, 0, 64 * 1024 * kKiB, 256 * kKiB);
  EXPECT_TRUE(load.running());
  EXPECT_EQ(load.flowCount(), 0);
  EXPECT_EQ(load.addFlow(), 0);
  EXPECT_EQ(load.addFlow(), 1);
  EXPECT_EQ(load.flowCount(), 2);
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (load.flowBytes(0) > 64 * kKiB && load.flowBytes(1) > 64 * kKiB) loop.quit();
  });
  poll.start();
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
  ASSERT_GT(load.flowBytes(1), 64 * kKiB);
  for (int flow : {0, 1}) {
    const auto stats = load.tcpStats(flow);
    ASSERT_TRUE(stats.has_value()) << flow;
    EXPECT_GE(stats->rttUs, 0);
    EXPECT_GT(stats->segsIn, 0);
  }
  EXPECT_FALSE(load.tcpStats(2).has_value());
  load.stop();
  EXPECT_FALSE(load.tcpStats(0).has_value());
  EXPECT_EQ(load.bytesMoved(), load.wireBytes().received + load.wireBytes().sent);
  EXPECT_GE(load.wireBytes().received, load.flowBytes(0) + load.flowBytes(1));

  server.setReply(ScriptedServer::status("HTTP/1.0 403 Forbidden"));
  load.start(server.url(), WorkingLoad::Direction::Download, 0, 64 * 1024 * kKiB, 256 * kKiB);
  std::optional<std::tuple<int, QString, int>> failure;
  load.onFlowFailed = [&](int flow, const qv::Text& error, int status) {
    failure.emplace(flow, qv::userText(error), status);
  };
  EXPECT_EQ(load.addFlow(), 0);
  ASSERT_TRUE(runToEnd(load));
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, std::make_tuple(0, QStringLiteral("HTTP/1.0 403 Forbidden"), 403));
}

// Over https a probe times the TLS handshake apart from the TCP one, on the socket the options say.
TEST(LatencyProbeTls, TimesTheTlsHandshake) {
  QTemporaryDir dir;
  const QString failure = qv::test::makeTestCa(dir.path());
  if (!failure.isEmpty()) GTEST_SKIP() << failure.toStdString();
  UploadServer server({}, dir.filePath(QStringLiteral("server.pem")), dir.filePath(QStringLiteral("server.key")));
  ASSERT_TRUE(server.listening());
  qv::LatencyProbe probe;
  probe.setTlsAllowed(true, QSslCertificate::fromPath(dir.filePath(QStringLiteral("ca.pem"))));
  probe.setUrl(server.url());
  const auto samples = probe.idle(2, 0);
  ASSERT_EQ(samples.size(), 2u);
  for (const auto& s : samples) {
    EXPECT_FALSE(s.lost);
    EXPECT_GE(s.handshakeMs, 0);
    EXPECT_GT(s.tlsMs, 0);
    EXPECT_GE(s.firstByteMs, 0);
    EXPECT_EQ(s.status, 201);
  }
  // The connect options hold for TLS sockets too.
  probe.setConnectOptions({.interfaceName = QStringLiteral("lo")});
  probe.setUrl(server.url());
  ASSERT_EQ(probe.idle(1, 0).size(), 1u);
  EXPECT_FALSE(probe.samples()[0].lost);
  probe.setConnectOptions({.interfaceName = QStringLiteral("qvnosuch0")});
  probe.setUrl(server.url());
  ASSERT_EQ(probe.idle(1, 0).size(), 1u);
  EXPECT_TRUE(probe.samples()[0].lost);
}

}  // namespace
