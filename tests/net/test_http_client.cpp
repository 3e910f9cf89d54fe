#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "net/httpclient.h"
#include "platform/errors.h"
#include "platform/sjis.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/scripted_server.h"

namespace {

using qv::test::ScriptedServer;

QByteArray pattern(qsizetype size) {
  QByteArray b(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) b[i] = char('a' + i % 26);
  return b;
}

// A client with its events counted, and a safety stop so that no test can hang on a transfer.
class HttpClientTest : public ::testing::Test {
 protected:
  HttpClientTest() {
    client.onConnect = [this] { ++connects; };
    client.onSuccess = [this] { ++successes; };
    watchdog.setSingleShot(true);
    watchdog.setInterval(20000);
    QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [this] {
      ADD_FAILURE() << "transfer did not end";
      client.Cancel();
    });
  }

  // Runs Get(); returns the error text, or nullopt when it returned normally.
  std::optional<QString> get(const QString& url) {
    watchdog.start();
    const auto error = tryGet(url);
    watchdog.stop();
    return error;
  }
  std::optional<QString> tryGet(const QString& url) {
    try {
      client.Get(url);
    } catch (const qv::PlatformError& e) {
      return e.message();
    }
    return std::nullopt;
  }

  // Cancels as soon as some body bytes arrived (the server stalls inside the body).
  void cancelInBody() {
    inBody([this] { client.Cancel(); });
  }
  void inBody(std::function<void()> action) {
    auto* poll = new QTimer(&watchdog);
    poll->setInterval(1);
    QObject::connect(poll, &QTimer::timeout, poll, [this, poll, action] {
      if (client.bytesReceived() > 0) {
        action();
        poll->deleteLater();
      }
    });
    poll->start();
  }

  qv::HttpClient client;
  int connects = 0;
  int successes = 0;
  QTimer watchdog;
};

TEST_F(HttpClientTest, DownloadsWithConnectEventBeforeRequest) {
  ScriptedServer server(ScriptedServer::ok(pattern(100000)));
  int requestsAtConnect = -1;
  client.onConnect = [&] {
    ++connects;
    requestsAtConnect = server.requestCount();
  };
  EXPECT_EQ(get(server.url(QStringLiteral("/dir/big.jpg"))), std::nullopt);
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(requestsAtConnect, 0);
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(client.bytesTotal(), 100000);
  EXPECT_EQ(client.bytesReceived(), 100000);
  EXPECT_EQ(server.lastRequest(), "GET /dir/big.jpg HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(server.port()) +
                                      "\r\nAccept: */*\r\nUser-Agent: Quorvel\r\n\r\n");

  // The same client serves the next download, and the figures are those of the new response.
  server.setReply(ScriptedServer::ok("tiny", false));
  EXPECT_EQ(get(server.url()), std::nullopt);
  EXPECT_EQ(successes, 2);
  EXPECT_EQ(client.bytesTotal(), 0);
  EXPECT_EQ(client.bytesReceived(), 4);
}

struct RequestCase {
  const char* name;
  QString urlTail;  // after "http://127.0.0.1:<port>"
  QByteArray requestLine;
};

class HttpRequestLineTest : public HttpClientTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(HttpRequestLineTest, SendsTypedBytes) {
  ScriptedServer server;
  const QString url = QStringLiteral("http://127.0.0.1:%1").arg(server.port()) + GetParam().urlTail;
  ASSERT_EQ(get(url), std::nullopt);
  EXPECT_TRUE(server.lastRequest().startsWith(GetParam().requestLine + "\r\n")) << server.lastRequest().constData();
}

const RequestCase kRequestCases[] = {
    {"NoPath", QString(), "GET / HTTP/1.0"},
    {"Query", QStringLiteral("/a.jpg?x=1&y=%41"), "GET /a.jpg?x=1&y=%41 HTTP/1.0"},
    {"QueryWithoutPath", QStringLiteral("?x=1"), "GET /?x=1 HTTP/1.0"},
    {"FragmentDropped", QStringLiteral("/a.jpg#top"), "GET /a.jpg HTTP/1.0"},
    {"BlankEscaped", QStringLiteral("/my file.jpg"), "GET /my%20file.jpg HTTP/1.0"},
    {"ShiftJisBytes", QStringLiteral("/\u6E2C\u5B9A.jpg"),
     "GET /" + qv::sjis::encode(u"\u6E2C\u5B9A") + ".jpg HTTP/1.0"},
    // A "?" in place of a character code page 932 lacks would start a query.
    {"OutsideCodePage932", QStringLiteral("/caf\u00E9\U0001F600.jpg?q=\u00E9"),
     "GET /caf%C3%A9%F0%9F%98%80.jpg?q=%C3%A9 HTTP/1.0"},
    {"DeleteEscapedAsItself",
     QStringLiteral("/a\x7F"
                    "b\x1C"
                    "c"),
     "GET /a%7Fb%1Cc HTTP/1.0"},
};

INSTANTIATE_TEST_SUITE_P(Urls, HttpRequestLineTest, ::testing::ValuesIn(kRequestCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReplyCase {
  const char* name;
  ScriptedServer::Reply reply;
  QString error;  // empty: the download succeeds
  std::int32_t bytesTotal;
};

ScriptedServer::Reply withHead(QByteArray head, QByteArray body) {
  ScriptedServer::Reply r;
  r.head = std::move(head);
  r.body = std::move(body);
  return r;
}
ScriptedServer::Reply cut(ScriptedServer::Reply r, qsizetype after, ScriptedServer::End end) {
  r.cutAfter = after;
  r.end = end;
  return r;
}
ScriptedServer::Reply paced(ScriptedServer::Reply r, int delayMs, qsizetype chunk, int intervalMs) {
  r.delayMs = delayMs;
  r.chunkBytes = chunk;
  r.intervalMs = intervalMs;
  return r;
}
ScriptedServer::Reply talkingFirst(ScriptedServer::Reply r) {
  r.replyBeforeRequest = true;
  return r;
}

const QByteArray kOkHead1000 = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n";
const qsizetype kOkHead1000Size = kOkHead1000.size();

class HttpReplyTest : public HttpClientTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(HttpReplyTest, EndsAsScripted) {
  const ReplyCase& c = GetParam();
  ScriptedServer server(c.reply);
  const auto error = get(server.url());
  EXPECT_EQ(error.value_or(QString()), c.error);
  EXPECT_EQ(successes, c.error.isEmpty() ? 1 : 0);
  EXPECT_EQ(connects, 1);
  if (c.error.isEmpty()) {
    EXPECT_EQ(client.bytesTotal(), c.bytesTotal);
  }
  // The window keeps the platform's reset text; the command line says what happened.
  EXPECT_EQ(client.closedWithoutResponse(), std::string_view(c.name).ends_with("BeforeReply"));
}

const ReplyCase kReplyCases[] = {
    {"NoContentLength", ScriptedServer::ok(pattern(5000), false), {}, 0},
    {"ZeroLength", ScriptedServer::ok({}), {}, 0},
    {"DelayedAndPaced", paced(ScriptedServer::ok(pattern(3000)), 20, 700, 2), {}, 3000},
    {"HeadByteByByte", paced(ScriptedServer::ok(pattern(10)), 0, 1, 0), {}, 10},
    {"Headless", withHead({}, "<html>no head</html>"), {}, 0},
    {"UnreadableStatus", withHead("HTTP/1.0 ???\r\nContent-Length: 3\r\n\r\n", "abc"), {}, 3},
    {"MoreThanDeclared", withHead("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n", "abcdef"), {}, 3},
    {"ServerTalksFirst", talkingFirst(ScriptedServer::ok(pattern(100))), {}, 100},
    {"NotFound", ScriptedServer::status("HTTP/1.0 404 Not Found"), QStringLiteral("HTTP/1.0 404 Not Found"), 0},
    {"ServerError", ScriptedServer::status("HTTP/1.1 500 Internal Server Error"),
     QStringLiteral("HTTP/1.1 500 Internal Server Error"), 0},
    {"RedirectNotFollowed", withHead("HTTP/1.1 302 Found\r\nLocation: /elsewhere.jpg\r\n\r\n", {}),
     QStringLiteral("HTTP/1.1 302 Found"), 0},
    {"HeadTooLarge", withHead("HTTP/1.0 200 OK\r\n" + QByteArray(70000, 'x') + "\r\n\r\n", "abc"),
     QStringLiteral("Response header too large"), 0},
    {"EndlessHeadStalls",
     cut(withHead("HTTP/1.0 200 OK\r\nX: " + QByteArray(200000, 'x'), {}), -1, ScriptedServer::End::Stall),
     QStringLiteral("Response header too large"), 0},
    {"LengthNotDecimal", withHead("HTTP/1.0 200 OK\r\nContent-Length: 1e3\r\n\r\n", "abc"),
     QStringLiteral("Invalid Content-Length"), 0},
    {"LengthOver32Bits", withHead("HTTP/1.0 200 OK\r\nContent-Length: 4294967296\r\n\r\n", "abc"),
     QStringLiteral("Invalid Content-Length"), 0},
    {"TruncatedBody", cut(withHead(kOkHead1000, pattern(1000)), kOkHead1000Size + 400, ScriptedServer::End::Close),
     QStringLiteral("Transfer incomplete: 400 of 1000 bytes received"), 0},
    {"ResetInBody", cut(withHead(kOkHead1000, pattern(1000)), kOkHead1000Size + 400, ScriptedServer::End::Reset),
     QStringLiteral("Transfer incomplete: 400 of 1000 bytes received"), 0},
    {"ResetBeforeReply", cut(ScriptedServer::ok("abc"), 0, ScriptedServer::End::Reset),
     QStringLiteral("10054:Connection reset by peer"), 0},
    {"ClosedBeforeReply", cut(ScriptedServer::ok("abc"), 0, ScriptedServer::End::Close),
     QStringLiteral("10054:Connection reset by peer"), 0},
    {"ClosedInHead", cut(ScriptedServer::ok("abc"), 20, ScriptedServer::End::Close),
     QStringLiteral("10054:Connection reset by peer"), 0},
};

INSTANTIATE_TEST_SUITE_P(Replies, HttpReplyTest, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The limits a caller sets: one to connect (the TLS handshake counts, and a server that reads the
// request and says nothing is connected), one for the whole download.
TEST_F(HttpClientTest, LimitsEndAStalledDownload) {
  ScriptedServer server(cut(ScriptedServer::ok(pattern(1000)), 0, ScriptedServer::End::Stall));
  client.setTimeouts(100000, 300);
  EXPECT_EQ(get(server.url()).value_or(QString()), QStringLiteral("Download timed out after 0.3 s"));
  EXPECT_EQ(connects, 1);
  client.setTlsAllowed(true);
  client.setTimeouts(250, 0);
  EXPECT_EQ(get(QStringLiteral("https://127.0.0.1:%1/a").arg(server.port())).value_or(QString()),
            QStringLiteral("Connection timed out after 0.25 s"));
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(successes, 0);
}

TEST_F(HttpClientTest, RejectsUrlsBeforeConnecting) {
  QString refusedUrl;
  {
    ScriptedServer gone;
    refusedUrl = gone.url();
  }

  const std::pair<QString, QString> cases[] = {
      {QString(), QStringLiteral("Empty URL")},
      {QStringLiteral("   "), QStringLiteral("Empty URL")},
      {QStringLiteral("https://127.0.0.1/a.jpg"), QStringLiteral("HTTP Secure Socket is not supported")},
      {QStringLiteral("HTTPS://127.0.0.1/a.jpg"), QStringLiteral("HTTP Secure Socket is not supported")},
      {QStringLiteral("ftp://127.0.0.1/a.jpg"), QStringLiteral("Unsupported URL scheme")},
      {QStringLiteral("http:///a.jpg"), QStringLiteral("Null Remote Address")},
      {QStringLiteral("http://127.0.0.1:0/a.jpg"), QStringLiteral("Invalid URL port")},
      {QStringLiteral("http://127.0.0.1:65536/a.jpg"), QStringLiteral("Invalid URL port")},
      {QStringLiteral("http://127.0.0.1:+80/a.jpg"), QStringLiteral("Invalid URL port")},
      {QStringLiteral("http://no-such-host.invalid/a.jpg"), QStringLiteral("Null Remote Address")},
      {refusedUrl, QStringLiteral("Connection Failed")},
  };
  for (const auto& [url, message] : cases) {
    EXPECT_EQ(get(url).value_or(QString()), message) << url.toStdString();
  }
  EXPECT_EQ(connects, 0);
  EXPECT_EQ(successes, 0);
}

// A listener that never accepts and whose accept queue is full: a new connection attempt stays
// in progress, as on a slow network.
struct FullBacklog {
  FullBacklog() {
    server.setListenBacklogSize(0);
    server.listen(QHostAddress::LocalHost, 0);
    server.pauseAccepting();
    for (int i = 0; i < 8; ++i) {
      auto filler = std::make_unique<QTcpSocket>();
      filler->connectToHost(QHostAddress::LocalHost, server.serverPort());
      if (!filler->waitForConnected(200)) break;
      fillers.push_back(std::move(filler));
    }
  }
  QTcpServer server;
  std::vector<std::unique_ptr<QTcpSocket>> fillers;
};

TEST_F(HttpClientTest, CancelNamesThePhase) {
  {
    SCOPED_TRACE("lookup");
    QTimer::singleShot(0, &watchdog, [this] { client.Cancel(); });
    EXPECT_EQ(get(QStringLiteral("http://cancel-during-lookup.invalid/a.jpg")), QStringLiteral("Host Lookup Canceled"));
  }
  {
    SCOPED_TRACE("connect");
    FullBacklog backlog;
    QTimer::singleShot(0, &watchdog, [this] { client.Cancel(); });
    EXPECT_EQ(get(QStringLiteral("http://127.0.0.1:%1/a.jpg").arg(backlog.server.serverPort())),
              QStringLiteral("Connection Canceled"));
  }
  EXPECT_EQ(connects, 0);
  ScriptedServer server(ScriptedServer::ok(pattern(1000)));
  {
    SCOPED_TRACE("send");
    client.onConnect = [this] { client.Cancel(); };
    EXPECT_EQ(get(server.url()), QStringLiteral("Socket send aborted"));
    EXPECT_EQ(server.requestCount(), 0);
    client.onConnect = nullptr;
  }
  {
    SCOPED_TRACE("status line");
    server.onRequest = [this] { client.Cancel(); };
    EXPECT_EQ(get(server.url()), QStringLiteral("Socket readln aborted"));
    server.onRequest = nullptr;
  }
  {
    SCOPED_TRACE("header lines");
    server.setReply(cut(ScriptedServer::ok(pattern(1000)), 20, ScriptedServer::End::Stall));
    server.onStall = [this] { QTimer::singleShot(0, &watchdog, [this] { client.Cancel(); }); };
    EXPECT_EQ(get(server.url()), QStringLiteral("Socket readln aborted"));
    server.onStall = nullptr;
  }
  {
    SCOPED_TRACE("body");
    server.setReply(cut(ScriptedServer::ok(pattern(1000)), 100, ScriptedServer::End::Stall));
    cancelInBody();
    EXPECT_EQ(get(server.url()), QStringLiteral("Socket capture aborted"));
  }
  EXPECT_EQ(successes, 0);
  // A Cancel with nothing waiting has no lasting effect.
  client.Cancel();
  server.setReply(ScriptedServer::ok("abc"));
  EXPECT_EQ(get(server.url()), std::nullopt);
  EXPECT_EQ(successes, 1);
}

TEST_F(HttpClientTest, AbandonEndsAWaitingGetQuietlyInEveryPhase) {
  ScriptedServer server(cut(ScriptedServer::ok(pattern(1000)), 100, ScriptedServer::End::Stall));
  {
    SCOPED_TRACE("connect event");
    client.onConnect = [this] { client.Abandon(); };
    EXPECT_EQ(get(server.url()), std::nullopt);
    client.onConnect = [this] { ++connects; };
  }
  {
    SCOPED_TRACE("body");
    inBody([this] { client.Abandon(); });
    EXPECT_EQ(get(server.url()), std::nullopt);
  }
  EXPECT_EQ(successes, 0);
  // Nothing lingers: the next transfer runs normally.
  client.Abandon();
  server.setReply(ScriptedServer::ok("abc"));
  EXPECT_EQ(get(server.url()), std::nullopt);
  EXPECT_EQ(successes, 1);
}

TEST_F(HttpClientTest, GetInsideARunningGetIsRefusedUntilTheSuccessEvent) {
  ScriptedServer server(ScriptedServer::ok(pattern(300)));
  std::optional<QString> nested;
  client.onConnect = [&] { nested = tryGet(server.url()); };
  EXPECT_EQ(get(server.url()), std::nullopt);
  EXPECT_EQ(nested, QStringLiteral("Already connected"));
  EXPECT_EQ(server.requestCount(), 1);

  // After the success event the connection is closed: a modal box inside it may start the next.
  client.onConnect = nullptr;
  successes = 0;
  std::optional<QString> fromSuccess = QStringLiteral("not run");
  bool first = true;
  client.onSuccess = [&] {
    ++successes;
    if (!first) return;
    first = false;
    server.setReply(ScriptedServer::ok(pattern(7)));
    fromSuccess = tryGet(server.url());
  };
  EXPECT_EQ(get(server.url()), std::nullopt);
  EXPECT_EQ(fromSuccess, std::nullopt);
  EXPECT_EQ(successes, 2);
  EXPECT_EQ(client.bytesTotal(), 7);
}

TEST_F(HttpClientTest, HandlerExceptionsLeaveGet) {
  ScriptedServer server(ScriptedServer::ok(pattern(300)));
  client.onConnect = [] { throw std::runtime_error("from connect"); };
  try {
    client.Get(server.url());
    ADD_FAILURE() << "Get returned";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "from connect");
  }
  EXPECT_EQ(successes, 0);
  EXPECT_EQ(server.requestCount(), 0);

  client.onConnect = nullptr;
  client.onSuccess = [] { throw qv::PlatformError(qv::asSaid(QStringLiteral("from success"))); };
  EXPECT_EQ(get(server.url()), QStringLiteral("from success"));

  client.onSuccess = [this] { ++successes; };
  EXPECT_EQ(get(server.url()), std::nullopt);
  EXPECT_EQ(successes, 1);
}

class HttpNginxTest : public HttpClientTest {
 protected:
  void SetUp() override {
    if (!qv::test::NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  }
};

TEST_F(HttpNginxTest, DownloadsMeasuringFiles) {
  qv::test::NginxFixture nginx(
      {{QStringLiteral("big.jpg"), 3 * 1024 * 1024 + 17}, {QStringLiteral("small.jpg"), 4096}});
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(get(nginx.url(QStringLiteral("big.jpg"))), std::nullopt);
    EXPECT_EQ(client.bytesTotal(), 3 * 1024 * 1024 + 17);
    EXPECT_EQ(client.bytesReceived(), client.bytesTotal());
    EXPECT_EQ(get(nginx.url(QStringLiteral("small.jpg"))), std::nullopt);
    EXPECT_EQ(client.bytesTotal(), 4096);
  }
  EXPECT_EQ(successes, 4);
  EXPECT_EQ(connects, 4);
  EXPECT_EQ(get(nginx.url(QStringLiteral("missing.jpg"))), QStringLiteral("HTTP/1.1 404 Not Found"));
  EXPECT_EQ(successes, 4);
}

TEST_F(HttpNginxTest, CancelWhileARateLimitedBodyArrives) {
  qv::test::NginxFixture nginx({{QStringLiteral("big.jpg"), 1024 * 1024}}, 64 * 1024);
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  cancelInBody();
  EXPECT_EQ(get(nginx.url(QStringLiteral("big.jpg"))), QStringLiteral("Socket capture aborted"));
  EXPECT_EQ(client.bytesTotal(), 1024 * 1024);
  EXPECT_LT(client.bytesReceived(), 1024 * 1024);
  EXPECT_EQ(successes, 0);
}

// The measuring server must behave like a line: a file smaller than a second's worth still takes
// size / rate from the connect event to the success event (the program's receive time), not the
// millisecond of a single burst. nginx's pacing sets the floor; how much longer a busy machine
// takes is no concern here.
TEST_F(HttpNginxTest, RateLimitedFileTakesAtLeastSizeOverRate) {
  constexpr qint64 kSize = 512 * 1024;
  constexpr qint64 kRate = 4 * 1024 * 1024;
  constexpr qint64 kExpectedMs = kSize * 1000 / kRate;  // 125
  qv::test::NginxFixture nginx({{QStringLiteral("paced.jpg"), kSize}}, kRate);
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  QElapsedTimer receive;
  qint64 receiveMs = -1;
  client.onConnect = [&] { receive.start(); };
  client.onSuccess = [&] { receiveMs = receive.elapsed(); };
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(get(nginx.url(QStringLiteral("paced.jpg"))), std::nullopt);
    EXPECT_EQ(client.bytesReceived(), kSize);
    EXPECT_GE(receiveMs, kExpectedMs * 7 / 10);
  }
}

}  // namespace
