// Byte ranges: how a reply answers "Range: bytes=0-999", and the client acting on it.
#include <gtest/gtest.h>

#include "net/httpclient.h"
#include "net/httphead.h"
#include "platform/errors.h"
#include "tests/support/scripted_server.h"

namespace {

using qv::http::RangeReply;
using qv::test::ScriptedServer;
using Kind = RangeReply::Kind;

struct RangeCase {
  const char* name;
  QByteArray head;
  Kind kind;
  std::int64_t bytes = 0;
  std::int64_t resourceSize = -1;
};

class RangeReplyTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeReplyTest, AnswersBytesZeroTo999) {
  const RangeCase& c = GetParam();
  const auto parse = qv::http::parseResponseHead(c.head);
  ASSERT_EQ(parse.result, qv::http::HeadResult::Complete);
  const RangeReply r = qv::http::checkRangeReply(parse.head, 1000);
  EXPECT_EQ(r.kind, c.kind) << r.error.window().toStdString();
  if (c.kind == Kind::Mismatch) {
    EXPECT_TRUE(r.error.window().startsWith(u"Range reply does not match the request for bytes=0-999: "))
        << r.error.window().toStdString();
    return;
  }
  EXPECT_EQ(r.bytes, c.bytes);
  EXPECT_EQ(r.resourceSize, c.resourceSize);
}

const RangeCase kRangeCases[] = {
    {"Delivered", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/5000\r\nContent-Length: 1000\r\n\r\n",
     Kind::Delivered, 1000, 5000},
    {"DeliveredUnknownTotal", "HTTP/1.1 206 Partial Content\r\ncontent-range:  BYTES 0-999/*\r\n\r\n", Kind::Delivered,
     1000, -1},
    {"ClippedAtTheFilesEnd", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-399/400\r\n\r\n", Kind::Clipped,
     400, 400},
    {"IgnoredWholeFile", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n", Kind::Ignored, 1000, 5000},
    {"IgnoredShortFile", "HTTP/1.1 200 OK\r\nContent-Length: 300\r\n\r\n", Kind::Ignored, 300, 300},
    {"IgnoredNoLength", "HTTP/1.0 200 OK\r\n\r\n", Kind::Ignored, 1000, -1},
    {"WrongStart", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-1099/5000\r\n\r\n", Kind::Mismatch},
    {"ShorterBeforeTheEnd", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-399/5000\r\n\r\n", Kind::Mismatch},
    {"Longer", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-1999/5000\r\n\r\n", Kind::Mismatch},
    {"NoContentRange", "HTTP/1.1 206 Partial Content\r\nContent-Length: 1000\r\n\r\n", Kind::Mismatch},
    {"NoTotal", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999\r\n\r\n", Kind::Mismatch},
    {"OtherUnit", "HTTP/1.1 206 Partial Content\r\nContent-Range: items 0-999/5000\r\n\r\n", Kind::Mismatch},
    {"Backwards", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 999-0/5000\r\n\r\n", Kind::Mismatch},
    {"PastTotal", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/999\r\n\r\n", Kind::Mismatch},
    {"SignedOffset", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes +0-999/5000\r\n\r\n", Kind::Mismatch},
    {"HugeOffset", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99999999999999999999/*\r\n\r\n",
     Kind::Mismatch},
    {"LengthDisagrees",
     "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/5000\r\nContent-Length: 500\r\n\r\n", Kind::Mismatch},
    {"NoContentStatus", "HTTP/1.1 204 No Content\r\n\r\n", Kind::Mismatch},
};

INSTANTIATE_TEST_SUITE_P(Replies, RangeReplyTest, ::testing::ValuesIn(kRangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

ScriptedServer::Reply reply(QByteArray head, qsizetype bodyBytes) {
  ScriptedServer::Reply r;
  r.head = std::move(head);
  r.body = QByteArray(bodyBytes, 'x');
  return r;
}

// Returns the error text, empty when the transfer succeeded.
QString get(qv::HttpClient& client, const QString& url) {
  try {
    client.Get(url);
  } catch (const qv::PlatformError& e) {
    return e.message();
  }
  return {};
}

TEST(HttpClientRange, AsksForTheRangeAndCountsWhatItGets) {
  qv::HttpClient client;
  int successes = 0;
  client.onSuccess = [&] { ++successes; };
  client.setByteRange(1000);

  ScriptedServer server(
      reply("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/50000\r\nContent-Length: 1000\r\n\r\n", 1000));
  EXPECT_EQ(get(client, server.url()), QString());
  EXPECT_TRUE(server.lastRequest().contains("\r\nRange: bytes=0-999\r\n")) << server.lastRequest().constData();
  EXPECT_EQ(client.bytesTotal(), 1000);
  EXPECT_FALSE(client.facts().rangeIgnored);
  EXPECT_EQ(client.facts().resourceSize, 50000);
  EXPECT_EQ(client.facts().status, 206);
  EXPECT_EQ(client.facts().peer.toString(), QStringLiteral("127.0.0.1"));
  EXPECT_GE(client.facts().firstByteNs, client.facts().requestSentNs);

  // The whole file instead: its first 1000 bytes count and the connection is closed there.
  server.setReply(reply("HTTP/1.0 200 OK\r\nContent-Length: 300000\r\n\r\n", 300000));
  EXPECT_EQ(get(client, server.url()), QString());
  EXPECT_EQ(client.bytesTotal(), 1000);
  EXPECT_EQ(client.bytesReceived(), 1000);
  EXPECT_TRUE(client.facts().rangeIgnored);

  // The file ends first.
  server.setReply(
      reply("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-399/400\r\nContent-Length: 400\r\n\r\n", 400));
  EXPECT_EQ(get(client, server.url()), QString());
  EXPECT_EQ(client.bytesTotal(), 400);
  EXPECT_TRUE(client.facts().rangeClipped);

  server.setReply(
      reply("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99/50000\r\nContent-Length: 100\r\n\r\n", 100));
  EXPECT_EQ(
      get(client, server.url()),
      QStringLiteral("Range reply does not match the request for bytes=0-999: Content-Range \"bytes 0-99/50000\""));

  // A 206 without a length that closes before its range ends is incomplete, not a success; a
  // whole file without a length ends where it closes.
  server.setReply(reply("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/50000\r\n\r\n", 600));
  EXPECT_EQ(get(client, server.url()), QStringLiteral("Transfer incomplete: 600 of 1000 bytes received"));
  server.setReply(reply("HTTP/1.0 200 OK\r\n\r\n", 600));
  EXPECT_EQ(get(client, server.url()), QString());
  EXPECT_EQ(client.bytesTotal(), 600);
  EXPECT_TRUE(client.facts().rangeClipped);
  EXPECT_EQ(successes, 4);

  // Without a range the request is the window's, and a 206 is just a success.
  client.setByteRange(0);
  server.setReply(
      reply("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99/50000\r\nContent-Length: 100\r\n\r\n", 100));
  EXPECT_EQ(get(client, server.url()), QString());
  EXPECT_FALSE(server.lastRequest().contains("Range"));
  EXPECT_EQ(client.bytesTotal(), 100);
}

}  // namespace
