// The client under the command line's rules: only HTTP replies, redirects followed, chunked
// bodies decoded, credentials sent where they belong, lengths past 2 GiB. The window's defaults
// are what test_http_client.cpp holds to.
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

#include "net/httpclient.h"
#include "platform/errors.h"
#include "tests/support/scripted_server.h"

using namespace Qt::StringLiterals;

namespace {

using qv::test::ScriptedServer;

ScriptedServer::Reply reply(const QByteArray& head, const QByteArray& body = {}) {
  ScriptedServer::Reply r;
  r.head = head;
  r.body = body;
  return r;
}

ScriptedServer::Reply redirect(int status, const QByteArray& location) {
  return reply(
      "HTTP/1.1 " + QByteArray::number(status) + " Moved\r\nLocation: " + location + "\r\nContent-Length: 5\r\n\r\n",
      "moved");
}

// The path of a request head: "GET /a HTTP/1.0..." -> "/a".
QByteArray pathOf(const QByteArray& request) { return request.split(' ').value(1); }

class HttpRulesTest : public ::testing::Test {
 protected:
  HttpRulesTest() {
    client.setRules({true, 5, true, true, true});
    client.setRecordTimeline(true);
    client.onConnect = [this] { ++connects; };
    client.onSuccess = [this] { ++successes; };
    watchdog.setSingleShot(true);
    watchdog.setInterval(20000);
    QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [this] {
      ADD_FAILURE() << "transfer did not end";
      client.Cancel();
    });
  }

  // The error text, or nullopt when Get() returned normally.
  std::optional<QString> get(const QString& url) {
    watchdog.start();
    std::optional<QString> error;
    try {
      client.Get(url);
    } catch (const qv::PlatformError& e) {
      error = e.message();
    }
    watchdog.stop();
    return error;
  }

  qv::HttpClient client;
  int connects = 0;
  int successes = 0;
  QTimer watchdog;
};

// Relative and absolute Locations, across servers, each on a new connection with the same range;
// the connect event of the last connection comes after every redirect, so a caller that times
// from it to the success event times the final transfer alone.
TEST_F(HttpRulesTest, FollowsRedirectsToTheFile) {
  ScriptedServer file;
  file.replyFor = [](const QByteArray&) {
    return reply("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/5000\r\nETag: \"v1\"\r\n\r\n",
                 QByteArray(1000, 'x'));
  };
  ScriptedServer mirror;
  mirror.replyFor = [&](const QByteArray& request) {
    return pathOf(request) == "/dir/start" ? redirect(302, "mid?x=1") : redirect(307, file.url(u"/file"_s).toLatin1());
  };
  QList<int> mirrorRequestsAtConnect;
  client.onConnect = [&] { mirrorRequestsAtConnect << mirror.requestCount(); };
  client.setByteRange(1000);
  ASSERT_EQ(get(mirror.url(u"/dir/start"_s)), std::nullopt);
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(mirrorRequestsAtConnect, QList<int>({0, 1, 2}));
  ASSERT_EQ(mirror.exchanges().size(), 2);
  EXPECT_EQ(pathOf(mirror.exchanges()[1].request), "/dir/mid?x=1");
  for (const auto& e : mirror.exchanges() + file.exchanges()) {
    EXPECT_TRUE(e.request.contains("\r\nRange: bytes=0-999\r\n")) << e.request.constData();
  }
  const auto& f = client.facts();
  EXPECT_EQ(f.finalUrl, file.url(u"/file"_s));
  EXPECT_EQ(f.redirects, 2);
  EXPECT_EQ(f.status, 206);
  EXPECT_EQ(f.resourceSize, 5000);
  EXPECT_EQ(f.etag, "\"v1\"");
  EXPECT_EQ(client.bytesReceived(), 1000);
  EXPECT_EQ(client.bytesTotal64(), 1000);
  ASSERT_FALSE(f.timeline.empty());
  EXPECT_EQ(f.timeline.back().second, 1000);

  // Every redirect status that a GET may follow.
  for (int status : {301, 302, 303, 307, 308}) {
    mirror.replyFor = [&](const QByteArray& request) {
      return pathOf(request) == "/a" ? redirect(status, "/b") : ScriptedServer::ok("body");
    };
    EXPECT_EQ(get(mirror.url(u"/a"_s)), std::nullopt) << status;
    EXPECT_EQ(client.facts().redirects, 1) << status;
    EXPECT_EQ(client.facts().finalUrl, mirror.url(u"/b"_s)) << status;
  }
}

struct RedirectFailure {
  const char* name;
  ScriptedServer::Reply reply;
  QString error;
  int requests;
};

class RedirectFailureTest : public HttpRulesTest, public ::testing::WithParamInterface<RedirectFailure> {};

TEST_P(RedirectFailureTest, EndsTheDownload) {
  ScriptedServer server(GetParam().reply);
  EXPECT_EQ(get(server.url()), GetParam().error);
  EXPECT_EQ(server.requestCount(), GetParam().requests);
  EXPECT_EQ(successes, 0);
}

const RedirectFailure kRedirectFailures[] = {
    {"Loop", redirect(302, "/file"), u"Too many redirects (more than 5)"_s, 6},
    {"NoLocation", reply("HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n"), u"HTTP/1.1 302 Found"_s, 1},
    {"NotARedirectStatus", reply("HTTP/1.1 304 Not Modified\r\nLocation: /x\r\n\r\n"), u"HTTP/1.1 304 Not Modified"_s,
     1},
    {"OtherScheme", redirect(301, "ftp://127.0.0.1/x"), u"Unsupported URL scheme"_s, 1},
    {"NotAUrl", redirect(301, "mailto:u@127.0.0.1"), u"Unsupported URL scheme"_s, 1},
    {"BadPort", redirect(301, "http://127.0.0.1:0/x"), u"Invalid URL port"_s, 1},
};

INSTANTIATE_TEST_SUITE_P(Replies, RedirectFailureTest, ::testing::ValuesIn(kRedirectFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpRulesTest, RedirectLimitIsTheCallers) {
  ScriptedServer server;
  server.replyFor = [](const QByteArray& request) {
    const QByteArray path = pathOf(request);
    return path == "/a" ? redirect(302, "/b") : path == "/b" ? redirect(302, "/c") : ScriptedServer::ok("c");
  };
  client.setRules({true, 1, true, true, true});
  EXPECT_EQ(get(server.url(u"/a"_s)), u"Too many redirects (more than 1)"_s);
  client.setRules({true, 2, true, true, true});
  EXPECT_EQ(get(server.url(u"/a"_s)), std::nullopt);
  EXPECT_EQ(client.facts().redirects, 2);
}

// Credentials go out percent-decoded, and only to the host and port of the URL that carried them,
// also when a redirect comes back there; the final URL keeps them for the next downloads.
TEST_F(HttpRulesTest, CredentialsOnlyWhereTheyBelong) {
  ScriptedServer origin;
  ScriptedServer other;
  origin.replyFor = [&](const QByteArray& request) {
    const QByteArray path = pathOf(request);
    if (path == "/a") return redirect(302, "/b");
    if (path == "/b") return redirect(302, other.url(u"/c"_s).toLatin1());
    return ScriptedServer::ok("done");
  };
  other.replyFor = [&](const QByteArray&) { return redirect(302, origin.url(u"/d"_s).toLatin1()); };
  const QString url = u"http://u:secret@127.0.0.1:%1/a"_s.arg(origin.port());
  ASSERT_EQ(get(url), std::nullopt);
  ASSERT_EQ(origin.exchanges().size(), 3);
  for (const auto& e : origin.exchanges()) {
    EXPECT_TRUE(e.request.contains("\r\nAuthorization: Basic dTpzZWNyZXQ=\r\n")) << e.request.constData();
  }
  ASSERT_EQ(other.exchanges().size(), 1);
  EXPECT_FALSE(other.exchanges()[0].request.contains("Authorization")) << other.exchanges()[0].request.constData();
  EXPECT_EQ(client.facts().finalUrl, u"http://u:secret@127.0.0.1:%1/d"_s.arg(origin.port()));
  EXPECT_EQ(client.facts().redirects, 3);

  ASSERT_EQ(get(u"http://us%65r:p%3As@127.0.0.1:%1/d"_s.arg(origin.port())), std::nullopt);
  EXPECT_TRUE(origin.lastRequest().contains("\r\nAuthorization: Basic " + QByteArray("user:p:s").toBase64() + "\r\n"))
      << origin.lastRequest().constData();

  // The window's rules send none: the host alone is taken from such a URL.
  qv::HttpClient window;
  window.Get(u"http://u:secret@127.0.0.1:%1/d"_s.arg(origin.port()));
  EXPECT_EQ(pathOf(origin.lastRequest()), "/d");
  EXPECT_FALSE(origin.lastRequest().contains("Authorization")) << origin.lastRequest().constData();
}

struct ChunkedCase {
  const char* name;
  ScriptedServer::Reply reply;
  std::int64_t range;  // 0: none
  QString error;       // empty: the download succeeds
  std::int64_t bytes;  // counted and total
  std::int64_t resourceSize = -1;
};

ScriptedServer::Reply paced(ScriptedServer::Reply r, qsizetype piece) {
  r.chunkBytes = piece;
  return r;
}
ScriptedServer::Reply cut(ScriptedServer::Reply r, qsizetype after) {
  r.cutAfter = after;
  return r;
}

const QByteArray kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
const QByteArray kChunkedBody = "5\r\nhello\r\n3;x=y\r\nabc\r\n0\r\nX-Trailer: 1\r\n\r\n";
const QByteArray kChunkedRangeHead =
    "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/100\r\nTransfer-Encoding: chunked\r\n\r\n";
const QByteArray kChunkedRangeBody = "4\r\n0123\r\n6\r\n456789\r\n0\r\n\r\n";

class ChunkedReplyTest : public HttpRulesTest, public ::testing::WithParamInterface<ChunkedCase> {};

TEST_P(ChunkedReplyTest, CountsTheDataOnly) {
  const ChunkedCase& c = GetParam();
  ScriptedServer server(c.reply);
  client.setByteRange(c.range);
  EXPECT_EQ(get(server.url()).value_or(QString()), c.error);
  if (!c.error.isEmpty()) return;
  EXPECT_EQ(client.bytesReceived(), c.bytes);
  EXPECT_EQ(client.bytesTotal64(), c.bytes);
  EXPECT_EQ(client.bytesTotal(), c.bytes);
  EXPECT_EQ(client.facts().resourceSize, c.resourceSize);
  // The timeline counts body bytes, never the framing.
  ASSERT_FALSE(client.facts().timeline.empty());
  EXPECT_EQ(client.facts().timeline.back().second, c.bytes);
}

const ChunkedCase kChunkedCases[] = {
    {"Whole", reply(kChunkedHead, kChunkedBody), 0, {}, 8},
    {"ByteByByte", paced(reply(kChunkedHead, kChunkedBody), 1), 0, {}, 8},
    {"LengthBesideIgnored",
     reply("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", kChunkedBody),
     0,
     {},
     8},
    {"RangeDelivered", reply(kChunkedRangeHead, kChunkedRangeBody), 10, {}, 10, 100},
    {"RangeIgnoredShortFile", reply(kChunkedHead, kChunkedBody), 1000, {}, 8},
    {"RangeCutsTheData", reply(kChunkedHead, kChunkedBody), 6, {}, 6},
    {"Malformed", reply(kChunkedHead, "5\r\nhelloX\r\n0\r\n\r\n"), 0, u"Invalid chunked encoding"_s, 0},
    {"ClosedBeforeTheLastChunk", cut(reply(kChunkedHead, kChunkedBody), kChunkedHead.size() + 10), 0,
     u"Transfer incomplete: 5 bytes received before the last chunk"_s, 0},
    {"RangeClosedBeforeTheLastChunk", cut(reply(kChunkedRangeHead, kChunkedRangeBody), kChunkedRangeHead.size() + 9),
     10, u"Transfer incomplete: 4 of 10 bytes received"_s, 0},
};

INSTANTIATE_TEST_SUITE_P(Replies, ChunkedReplyTest, ::testing::ValuesIn(kChunkedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpRulesTest, ChunkedUndecodedUnderTheWindowsRules) {
  ScriptedServer server(reply(kChunkedHead, kChunkedBody));
  qv::HttpClient window;
  window.Get(server.url());
  EXPECT_EQ(window.bytesReceived(), kChunkedBody.size());
}

TEST_F(HttpRulesTest, RepliesWithoutAStatusLineAreRefused) {
  for (const QByteArray& bytes : {QByteArray("<html>not http</html>"), QByteArray("HTTP/1.0 ???\r\n\r\nabc"),
                                  QByteArray("\x16\x03\x01\x02\x00garbage", 12)}) {
    ScriptedServer server(reply(bytes));
    EXPECT_EQ(get(server.url()), u"The reply is not HTTP: it has no status line"_s) << bytes.constData();
  }
  EXPECT_EQ(successes, 0);
}

// A file over 2 GiB: its length is read, the range counts, and bytesTotal() keeps the window's limit.
TEST_F(HttpRulesTest, LengthsPast2GiB) {
  ScriptedServer server(reply("HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\nLast-Modified: yesterday\r\n\r\n",
                              QByteArray(3000, 'x')));
  client.setByteRange(1000);
  ASSERT_EQ(get(server.url()), std::nullopt);
  EXPECT_EQ(client.bytesTotal64(), 1000);
  EXPECT_EQ(client.facts().resourceSize, 5000000000);
  EXPECT_TRUE(client.facts().rangeIgnored);
  EXPECT_EQ(client.facts().lastModified, "yesterday");

  client.setByteRange(0);
  EXPECT_EQ(get(server.url()), u"Transfer incomplete: 3000 of 5000000000 bytes received"_s);
  EXPECT_EQ(client.bytesTotal64(), 5000000000);
  EXPECT_EQ(client.bytesTotal(), 2147483647);
  EXPECT_EQ(client.facts().resourceSize, 5000000000);
}

// The size of the whole file is told for unranged downloads too, so a caller sees a file change.
TEST_F(HttpRulesTest, FactsOfTheFileWithoutARange) {
  ScriptedServer server(reply("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nETag: W/\"7\"\r\n\r\n", "abcd"));
  ASSERT_EQ(get(server.url()), std::nullopt);
  EXPECT_EQ(client.facts().resourceSize, 4);
  EXPECT_EQ(client.facts().etag, "W/\"7\"");
  EXPECT_TRUE(client.facts().lastModified.isEmpty());
  EXPECT_EQ(client.facts().finalUrl, server.url());
  EXPECT_EQ(client.facts().redirects, 0);
}

}  // namespace
