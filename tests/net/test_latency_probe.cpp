#include <QCoreApplication>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "net/httpclient.h"
#include "net/latencyprobe.h"
#include "platform/errors.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_ca.h"
#include "tests/support/upload_server.h"

namespace {

using qv::LatencyProbe;
using qv::test::ScriptedServer;

std::optional<QString> errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const qv::PlatformError& e) {
    return e.message();
  }
  return std::nullopt;
}

// Accepts the connection and reads the request, then sends nothing.
ScriptedServer::Reply connectedNeverAnswered() {
  ScriptedServer::Reply silent = ScriptedServer::ok("x");
  silent.cutAfter = 0;
  silent.end = ScriptedServer::End::Stall;
  return silent;
}

TEST(LatencyProbe, IdleProbesTimeTheHandshakeAndAOneByteReply) {
  // The server answers 40 ms after each request: no reply can come back sooner than that.
  ScriptedServer::Reply reply = ScriptedServer::ok("x");
  reply.delayMs = 40;
  ScriptedServer server(reply);
  LatencyProbe probe;
  probe.setUrl(server.url(QStringLiteral("/qv/small.jpg")));
  const auto samples = probe.idle(4, 10);

  ASSERT_EQ(samples.size(), 4u);
  EXPECT_EQ(server.requestCount(), 4);
  EXPECT_TRUE(server.lastRequest().startsWith(
      "GET /qv/small.jpg HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n"))
      << server.lastRequest().constData();
  EXPECT_TRUE(server.lastRequest().contains("\r\nRange: bytes=0-0\r\n"));
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(samples[i].lost);
    EXPECT_GE(samples[i].handshakeMs, 0);
    EXPECT_GE(samples[i].firstByteMs, 39);
    if (i > 0) {
      EXPECT_GT(samples[i].startNs, samples[i - 1].startNs);
    }
  }
  EXPECT_EQ(probe.samples().size(), 4u);
}

TEST(LatencyProbe, UnansweredProbesAreLost) {
  {
    SCOPED_TRACE("connected, never answered");
    ScriptedServer server(connectedNeverAnswered());
    LatencyProbe probe;
    probe.setProbeTimeout(200);
    probe.setUrl(server.url());
    const auto samples = probe.idle(2, 0);
    ASSERT_EQ(samples.size(), 2u);
    for (const auto& s : samples) {
      EXPECT_TRUE(s.lost);
      EXPECT_GE(s.handshakeMs, 0);
      EXPECT_EQ(s.firstByteMs, -1);
    }
    EXPECT_EQ(server.requestCount(), 2);

    // Abandoned, a series returns at once with what it has: here nothing.
    probe.setProbeTimeout(60000);
    QTimer::singleShot(50, &server, [&] { probe.Abandon(); });
    EXPECT_TRUE(probe.idle(3, 0).empty());
  }
  {
    SCOPED_TRACE("closed without a byte");
    ScriptedServer::Reply closed = ScriptedServer::ok("x");
    closed.cutAfter = 0;
    ScriptedServer server(closed);
    LatencyProbe probe;
    probe.setUrl(server.url());
    const auto samples = probe.idle(1, 0);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_TRUE(samples[0].lost);
  }
  {
    SCOPED_TRACE("refused");
    QString refusedUrl;
    {
      ScriptedServer gone;
      refusedUrl = gone.url();
    }
    LatencyProbe probe;
    probe.setUrl(refusedUrl);
    const auto samples = probe.idle(2, 0);
    ASSERT_EQ(samples.size(), 2u);
    for (const auto& s : samples) {
      EXPECT_TRUE(s.lost);
      EXPECT_EQ(s.handshakeMs, -1);
    }
  }
}

// Under a full queue the reply to a probe's request comes late; what the handshake took is known
// before that and must not be lost when the transfer ends first.
TEST(LatencyProbe, StoppedSeriesKeepsHandshakesOfProbesAwaitingTheirReply) {
  ScriptedServer server(connectedNeverAnswered());
  LatencyProbe probe;
  probe.setProbeTimeout(60000);
  probe.setUrl(server.url());
  probe.start(60000);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  watchdog.start(20000);
  while (server.requestCount() < 1 && watchdog.isActive())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  ASSERT_EQ(server.requestCount(), 1);
  EXPECT_TRUE(probe.samples().empty());
  probe.stop();
  const auto samples = probe.samples();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_FALSE(samples[0].lost);
  EXPECT_GE(samples[0].handshakeMs, 0);
  EXPECT_EQ(samples[0].firstByteMs, -1);
}

TEST(LatencyProbe, RefusesWhatItCannotProbe) {
  LatencyProbe probe;
  EXPECT_EQ(errorOf([&] { probe.idle(); }), QStringLiteral("Empty URL"));
  EXPECT_EQ(errorOf([&] { probe.setUrl(QStringLiteral("https://127.0.0.1/a")); }),
            QStringLiteral("HTTP Secure Socket is not supported"));
  EXPECT_EQ(errorOf([&] { probe.setUrl(QStringLiteral("ftp://127.0.0.1/a")); }),
            QStringLiteral("Unsupported URL scheme"));
  probe.setUrl(QStringLiteral("http://no-such-host.invalid/a"));
  EXPECT_EQ(errorOf([&] { probe.idle(3, 0); }), QStringLiteral("Null Remote Address"));
  // Known by now not to resolve: the series ends before it waits on anything.
  EXPECT_EQ(errorOf([&] { probe.idle(3, 0); }), QStringLiteral("Null Remote Address"));
}

// Sends the head of a 5-piece body at once and then one piece each time feed() is called, so a
// download through it lasts exactly as long as the test wants.
class FedServer {
 public:
  static constexpr int kPieces = 5;
  static constexpr int kPieceBytes = 1000;

  FedServer() {
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
      socket.reset(server.nextPendingConnection());
      QObject::connect(socket.get(), &QTcpSocket::readyRead, socket.get(), [this] {
        request += socket->readAll();
        if (request.contains("\r\n\r\n") && !headSent) {
          headSent = true;
          socket->write("HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(kPieces * kPieceBytes) + "\r\n\r\n");
        }
      });
    });
  }
  bool feed() {
    if (!headSent || fed == kPieces) return false;
    socket->write(QByteArray(kPieceBytes, 'a'));
    if (++fed == kPieces) socket->disconnectFromHost();
    return true;
  }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1/large.jpg").arg(server.serverPort()); }

  QTcpServer server;
  std::unique_ptr<QTcpSocket> socket;
  QByteArray request;
  bool headSent = false;
  int fed = 0;
};

// Probes started beside a download keep going inside its nested loop: each answered probe
// releases one more piece of the download, so it can only end once five probes came back.
TEST(LatencyProbe, ProbesRunWhileADownloadWaits) {
  ScriptedServer::Reply reply = ScriptedServer::ok("x");
  reply.delayMs = 5;
  ScriptedServer probed(reply);
  FedServer download;
  LatencyProbe probe;
  probe.setUrl(probed.url());
  probe.start(20);
  EXPECT_TRUE(probe.running());
  EXPECT_EQ(errorOf([&] { probe.idle(); }), QStringLiteral("Probes already running"));

  QTimer feeder;
  size_t seen = 0;
  QObject::connect(&feeder, &QTimer::timeout, &feeder, [&] {
    const size_t answered = probe.samples().size();
    if (answered > seen && download.feed()) seen = answered;
  });
  feeder.start(2);
  qv::HttpClient client;
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [&] {
    ADD_FAILURE() << "download did not end";
    client.Cancel();
  });
  watchdog.start(20000);
  EXPECT_EQ(errorOf([&] { client.Get(download.url()); }), std::nullopt);
  watchdog.stop();
  probe.stop();
  EXPECT_FALSE(probe.running());

  EXPECT_EQ(client.bytesReceived(), FedServer::kPieces * FedServer::kPieceBytes);
  const auto samples = probe.samples();
  int answered = 0;
  for (const auto& s : samples) {
    EXPECT_FALSE(s.lost);
    // One still waiting for its reply when stop() came keeps its handshake alone.
    if (s.firstByteMs < 0) {
      EXPECT_GE(s.handshakeMs, 0);
      continue;
    }
    EXPECT_GE(s.firstByteMs, 4);
    ++answered;
  }
  EXPECT_GE(answered, FedServer::kPieces);
  EXPECT_GE(probed.requestCount(), int(samples.size()));
}

TEST(LatencyProbe, OverTlsTheHandshakeIsTcpAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString failure = qv::test::makeTestCa(dir.path());
  if (failure == QStringLiteral("openssl is not installed")) GTEST_SKIP() << failure.toStdString();
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  qv::test::UploadServer server({}, dir.filePath(QStringLiteral("server.pem")),
                                dir.filePath(QStringLiteral("server.key")));
  ASSERT_TRUE(server.listening());

  LatencyProbe probe;
  probe.setTlsAllowed(true);
  probe.setUrl(server.url(QStringLiteral("/small.jpg")));
  const auto untrusted = probe.idle(1, 0);
  ASSERT_EQ(untrusted.size(), 1u);
  EXPECT_TRUE(untrusted[0].lost);

  probe.setTlsAllowed(true, QSslCertificate::fromPath(dir.filePath(QStringLiteral("ca.pem"))));
  probe.setUrl(server.url(QStringLiteral("/small.jpg")));
  const auto samples = probe.idle(2, 0);
  ASSERT_EQ(samples.size(), 2u);
  for (const auto& s : samples) {
    EXPECT_FALSE(s.lost);
    EXPECT_GE(s.handshakeMs, 0);
    EXPECT_GE(s.firstByteMs, 0);
  }
  EXPECT_TRUE(server.uploads().last().head.startsWith("GET /small.jpg HTTP/1.0\r\n"));
}

}  // namespace
