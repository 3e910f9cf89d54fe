#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/httpupload.h"
#include "platform/errors.h"
#include "tests/support/test_ca.h"
#include "tests/support/upload_server.h"

namespace {

using qv::test::UploadServer;

// An upload with a safety stop, so that no test can hang on it.
class HttpUploadTest : public ::testing::Test {
 protected:
  HttpUploadTest() {
    watchdog.setSingleShot(true);
    watchdog.setInterval(20000);
    QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [this] {
      ADD_FAILURE() << "upload did not end";
      upload.Cancel();
    });
  }

  // Runs Put(); returns the error text, or nullopt when it returned normally.
  std::optional<QString> put(const QString& url, qint64 bytes) {
    watchdog.start();
    std::optional<QString> error;
    try {
      upload.Put(url, bytes);
    } catch (const qv::PlatformError& e) {
      error = e.message();
    }
    watchdog.stop();
    return error;
  }

  // Each entry shows more of the body acknowledged than the one before, in time order, and
  // never more than the body.
  void expectOrderedTimeline(qint64 size) {
    const auto& f = upload.facts();
    ASSERT_FALSE(f.timeline.empty());
    EXPECT_EQ(f.rttUs.size(), f.timeline.size());
    for (size_t i = 1; i < f.timeline.size(); ++i) {
      EXPECT_LE(f.timeline[i - 1].first, f.timeline[i].first) << i;
      EXPECT_LT(f.timeline[i - 1].second, f.timeline[i].second) << i;
    }
    EXPECT_GE(f.timeline.front().first, 0);
    if (size > 0) {
      EXPECT_GT(f.timeline.front().second, 0);
    }
    EXPECT_LE(f.timeline.back().first, f.statusLineNs - f.requestStartNs);
    EXPECT_EQ(f.timeline.back().second, size);
  }

  qv::HttpUpload upload;
  QTimer watchdog;
};

TEST_F(HttpUploadTest, PacedBodyAnsweredAfterItAll) {
  // Read at 4 MiB/s, the body takes the server at least half a second, so the sender sees its
  // acknowledgements grow in steps.
  UploadServer server({.bytesPerSecond = 4 << 20});
  const qint64 size = 2 << 20;
  int requestsAtConnect = -1;
  upload.onConnect = [&] { requestsAtConnect = int(server.uploads().size()); };
  ASSERT_EQ(put(server.url(QStringLiteral("/upload/a")), size), std::nullopt);

  const auto& f = upload.facts();
  EXPECT_EQ(requestsAtConnect, 0);
  EXPECT_EQ(f.status, 201);
  EXPECT_EQ(f.statusLine, "HTTP/1.1 201 Created");
  EXPECT_EQ(f.peer, QHostAddress(QHostAddress::LocalHost));
  EXPECT_GE(f.connectedNs, 0);
  EXPECT_EQ(f.encryptedNs, -1);
  EXPECT_LE(f.connectedNs, f.requestStartNs);
  EXPECT_LT(f.requestStartNs, f.statusLineNs);
  EXPECT_EQ(f.bodyBytes, size);
  EXPECT_EQ(f.bodySent, size);

  ASSERT_EQ(server.uploads().size(), 1);
  const UploadServer::Upload u = server.uploads().first();
  EXPECT_EQ(u.received, size);
  EXPECT_EQ(u.declared, size);
  EXPECT_TRUE(
      u.head.startsWith("PUT /upload/a HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n"))
      << u.head.constData();
  EXPECT_EQ(f.headBytes, u.head.size());
  // Random bytes: a compressor on the way could not shorten them.
  ASSERT_EQ(u.firstBytes.size(), 64 * 1024);
  EXPECT_GE(qCompress(u.firstBytes).size(), u.firstBytes.size());

  expectOrderedTimeline(size);
  EXPECT_GT(f.timeline.size(), 1u);
  EXPECT_LT(f.timeline.front().second, size);
}

TEST_F(HttpUploadTest, PostWhenToldAndTheNextUploadStartsAfresh) {
  UploadServer server;
  upload.setMethod(qv::HttpUpload::Method::Post);
  ASSERT_EQ(put(server.url(QStringLiteral("/u?x=1")), 300000), std::nullopt);
  EXPECT_TRUE(server.uploads().last().head.startsWith("POST /u?x=1 HTTP/1.1\r\n"));
  EXPECT_TRUE(server.uploads().last().head.contains("\r\nContent-Length: 300000\r\n"));
  EXPECT_EQ(server.uploads().last().received, 300000);

  ASSERT_EQ(put(server.url(), 0), std::nullopt);
  EXPECT_EQ(server.uploads().last().received, 0);
  EXPECT_EQ(upload.facts().bodySent, 0);
  expectOrderedTimeline(0);
}

struct ReplyCase {
  const char* name;
  UploadServer::Script script;
  qint64 size;
  QString error;  // what it starts with; empty: the upload succeeds
  qint64 serverReceives;
  int totalMs = 0;  // the upload's limit, 0 for none
};

class HttpUploadReplyTest : public HttpUploadTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(HttpUploadReplyTest, EndsAsScripted) {
  const ReplyCase& c = GetParam();
  UploadServer server(c.script);
  upload.setTimeouts(0, c.totalMs);
  const auto error = put(server.url(), c.size);
  if (c.error.isEmpty()) {
    EXPECT_EQ(error, std::nullopt);
  } else {
    ASSERT_NE(error, std::nullopt);
    EXPECT_TRUE(error->startsWith(c.error)) << error->toStdString();
  }
  ASSERT_EQ(server.uploads().size(), 1);
  EXPECT_EQ(server.uploads().first().received, c.serverReceives);
}

const qint64 kMiB = 1 << 20;
const ReplyCase kReplyCases[] = {
    {"ForbiddenAfterTheBody",
     {.statusLine = "HTTP/1.1 403 Forbidden"},
     kMiB,
     QStringLiteral("The server answered HTTP/1.1 403 Forbidden to the upload"),
     kMiB},
    {"ForbiddenBeforeTheBody",
     {.statusLine = "HTTP/1.1 403 Forbidden", .replyAfter = 0},
     4 * kMiB,
     QStringLiteral("The server answered HTTP/1.1 403 Forbidden to the upload"),
     0},
    {"CreatedBeforeTheBody",
     {.replyAfter = kMiB},
     4 * kMiB,
     QStringLiteral("The server answered HTTP/1.1 201 Created before the whole body arrived ("),
     kMiB},
    {"ResetInTheBody",
     {.resetAfter = kMiB},
     4 * kMiB,
     QStringLiteral("The connection ended before the server answered the upload ("),
     kMiB},
    {"Silent", {.neverReply = true}, kMiB, QStringLiteral("Upload timed out after 0.3 s"), kMiB, 300},
    {"NotHttp",
     {.statusLine = "SSH-2.0-OpenSSH_9.2"},
     1000,
     QStringLiteral("The server's reply to the upload is not HTTP"),
     1000},
    {"InterimReplyFirst", {.statusLine = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content"}, kMiB, {}, kMiB},
};

INSTANTIATE_TEST_SUITE_P(Replies, HttpUploadReplyTest, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpUploadTest, RefusedBeforeAnyBody) {
  QString refusedUrl;
  {
    UploadServer gone;
    refusedUrl = gone.url();
  }
  UploadServer server;
  const struct {
    QString url;
    qint64 size;
    QString error;
  } rows[] = {
      {server.url(), -1, QStringLiteral("Invalid upload size")},
      {QStringLiteral("https://127.0.0.1:%1/a").arg(server.port()), 1,
       QStringLiteral("HTTP Secure Socket is not supported")},
      {QStringLiteral("ftp://127.0.0.1/a"), 1, QStringLiteral("Unsupported URL scheme")},
      {QString(), 1, QStringLiteral("Empty URL")},
      {refusedUrl, 1, QStringLiteral("Connection Failed")},
      {QStringLiteral("http://no-such-host.invalid/a"), 1, QStringLiteral("Null Remote Address")},
  };
  for (const auto& row : rows) EXPECT_EQ(put(row.url, row.size), row.error) << row.url.toStdString();
  EXPECT_TRUE(server.uploads().isEmpty());
}

TEST_F(HttpUploadTest, CancelAbandonAndHandlerErrors) {
  UploadServer server({.bytesPerSecond = 1 << 20});
  {
    SCOPED_TRACE("cancel from onConnect");
    upload.onConnect = [this] { upload.Cancel(); };
    EXPECT_EQ(put(server.url(), kMiB), QStringLiteral("Upload canceled"));
  }
  {
    SCOPED_TRACE("an upload inside a running one");
    upload.onConnect = [&] { upload.Put(server.url(), 1); };
    EXPECT_EQ(put(server.url(), kMiB), QStringLiteral("An upload is already running"));
  }
  {
    SCOPED_TRACE("abandoned in the body");
    upload.onConnect = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
      if (!server.uploads().isEmpty() && server.uploads().last().received > 0) upload.Abandon();
    });
    poll.start(1);
    EXPECT_EQ(put(server.url(), 64 * kMiB), std::nullopt);
    EXPECT_LT(upload.facts().bodySent, 64 * kMiB);
    EXPECT_EQ(upload.facts().status, 0);
  }
}

// TLS: the handshake comes between the connection and the request, and the acknowledged TLS
// records still end at the body's size.
TEST_F(HttpUploadTest, OverTls) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString failure = qv::test::makeTestCa(dir.path());
  if (failure == QStringLiteral("openssl is not installed")) GTEST_SKIP() << failure.toStdString();
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  UploadServer server({.bytesPerSecond = 8 << 20}, dir.filePath(QStringLiteral("server.pem")),
                      dir.filePath(QStringLiteral("server.key")));
  ASSERT_TRUE(server.listening());

  upload.setTlsAllowed(true);
  const auto untrusted = put(server.url(), kMiB);
  ASSERT_NE(untrusted, std::nullopt);
  EXPECT_TRUE(untrusted->startsWith(QStringLiteral("Certificate error: "))) << untrusted->toStdString();

  upload.setTlsAllowed(true, QSslCertificate::fromPath(dir.filePath(QStringLiteral("ca.pem"))));
  ASSERT_EQ(put(server.url(), 2 * kMiB), std::nullopt);
  const auto& f = upload.facts();
  EXPECT_LT(f.connectedNs, f.encryptedNs);
  EXPECT_LE(f.encryptedNs, f.requestStartNs);
  EXPECT_EQ(f.status, 201);
  EXPECT_EQ(server.uploads().last().received, 2 * kMiB);
  expectOrderedTimeline(2 * kMiB);
}

}  // namespace
