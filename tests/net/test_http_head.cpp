#include <gtest/gtest.h>

#include "net/httphead.h"

namespace {

using qv::http::HeadResult;

struct HeadCase {
  const char* name;
  QByteArray bytes;
  HeadResult result;
  int status = 0;
  bool hasContentLength = false;
  std::int32_t contentLength = 0;
  bool success = true;
};

class ResponseHeadTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(ResponseHeadTest, Parses) {
  const HeadCase& c = GetParam();
  const auto p = qv::http::parseResponseHead(c.bytes);
  ASSERT_EQ(p.result, c.result) << p.error.window().toStdString();
  if (c.result != HeadResult::Complete) return;
  EXPECT_EQ(p.head.status, c.status);
  EXPECT_EQ(p.head.hasContentLength, c.hasContentLength);
  EXPECT_EQ(p.head.contentLength, c.contentLength);
  EXPECT_EQ(qv::http::isSuccessStatus(p.head), c.success);
  // Every case puts "BODY" right after the head, when it has one.
  if (p.head.hasStatusLine) {
    EXPECT_EQ(p.headLength, c.bytes.indexOf("BODY"));
  } else {
    EXPECT_EQ(p.headLength, 0);
  }
}

const HeadCase kHeadCases[] = {
    {"Plain", "HTTP/1.0 200 OK\r\nContent-Length: 1234\r\nServer: x\r\n\r\nBODY", HeadResult::Complete, 200, true,
     1234},
    {"BareLineFeeds", "HTTP/1.1 200 OK\nContent-Length: 5\n\nBODY", HeadResult::Complete, 200, true, 5},
    {"MixedBlankLine", "HTTP/1.1 200 OK\nContent-Length: 5\n\r\nBODY", HeadResult::Complete, 200, true, 5},
    {"NameCaseAndBlanks", "HTTP/1.0 200 OK\r\ncontent-LENGTH: \t 42 \r\n\r\nBODY", HeadResult::Complete, 200, true, 42},
    {"LeadingZeros", "HTTP/1.0 200 OK\r\nContent-Length: 007\r\n\r\nBODY", HeadResult::Complete, 200, true, 7},
    {"LargestLength", "HTTP/1.0 200 OK\r\nContent-Length: 2147483647\r\n\r\nBODY", HeadResult::Complete, 200, true,
     2147483647},
    {"SameLengthTwice", "HTTP/1.0 200 OK\r\nContent-Length: 9\r\nContent-Length: 9\r\n\r\nBODY", HeadResult::Complete,
     200, true, 9},
    {"NoLength", "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\nBODY", HeadResult::Complete, 200},
    {"OtherHeaderMentionsLength", "HTTP/1.0 200 OK\r\nX-Content-Length: 9\r\n\r\nBODY", HeadResult::Complete, 200},
    {"UnreadableStatus", "HTTP/1.0 abc\r\nContent-Length: 3\r\n\r\nBODY", HeadResult::Complete, 0, true, 3},
    {"FourDigitStatus", "HTTP/1.0 2000 OK\r\n\r\nBODY", HeadResult::Complete, 0},
    {"StatusWithoutReason", "HTTP/1.0 204\r\n\r\nBODY", HeadResult::Complete, 204},
    {"LowerCaseVersion", "http/1.0 200 OK\r\n\r\nBODY", HeadResult::Complete, 200},
    {"Headless", "<html>BODY</html>", HeadResult::Complete},
    {"HeadlessAfterFewBytes", "HTX", HeadResult::Complete},
    {"Redirect", "HTTP/1.0 302 Found\r\nLocation: /x\r\n\r\nBODY", HeadResult::Complete, 302, false, 0, false},
    {"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nBODY", HeadResult::Complete, 404, true, 9, false},
    {"Empty", "", HeadResult::NeedMore},
    {"PrefixOnly", "HTT", HeadResult::NeedMore},
    {"HeadNotEnded", "HTTP/1.0 200 OK\r\nContent-Le", HeadResult::NeedMore},
    {"HalfBlankLine", "HTTP/1.0 200 OK\r\n\r", HeadResult::NeedMore},
    {"LengthWithLetter", "HTTP/1.0 200 OK\r\nContent-Length: 12a\r\n\r\n", HeadResult::Invalid},
    {"LengthNegative", "HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n", HeadResult::Invalid},
    {"LengthPlus", "HTTP/1.0 200 OK\r\nContent-Length: +5\r\n\r\n", HeadResult::Invalid},
    {"LengthHex", "HTTP/1.0 200 OK\r\nContent-Length: 0x10\r\n\r\n", HeadResult::Invalid},
    {"LengthEmpty", "HTTP/1.0 200 OK\r\nContent-Length:\r\n\r\n", HeadResult::Invalid},
    {"LengthInnerBlank", "HTTP/1.0 200 OK\r\nContent-Length: 1 2\r\n\r\n", HeadResult::Invalid},
    {"LengthOver32Bits", "HTTP/1.0 200 OK\r\nContent-Length: 2147483648\r\n\r\n", HeadResult::Invalid},
    {"LengthHuge", "HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", HeadResult::Invalid},
    {"TwoDifferentLengths", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", HeadResult::Invalid},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResponseHeadTest, ::testing::ValuesIn(kHeadCases),
                         [](const auto& info) { return std::string(info.param.name); });

QByteArray headOfSize(qsizetype size) {
  QByteArray head = "HTTP/1.0 200 OK\r\nX-Pad: ";
  head += QByteArray(size - head.size() - 4, 'a');
  head += "\r\n\r\n";
  return head;
}

TEST(ResponseHead, HeadSizeIsBoundedAt64KiB) {
  const QByteArray atLimit = headOfSize(qv::http::kMaxHeadBytes);
  auto p = qv::http::parseResponseHead(atLimit + "BODY");
  ASSERT_EQ(p.result, HeadResult::Complete);
  EXPECT_EQ(p.headLength, qv::http::kMaxHeadBytes);

  p = qv::http::parseResponseHead(headOfSize(qv::http::kMaxHeadBytes + 1));
  EXPECT_EQ(p.result, HeadResult::Invalid);
  EXPECT_EQ(p.error, QStringLiteral("Response header too large"));

  // Without an end in sight the parser gives up at the limit instead of asking for more.
  const QByteArray endless = "HTTP/1.0 200 OK\r\nX-Pad: " + QByteArray(qv::http::kMaxHeadBytes, 'a');
  EXPECT_EQ(qv::http::parseResponseHead(endless.first(qv::http::kMaxHeadBytes - 1)).result, HeadResult::NeedMore);
  EXPECT_EQ(qv::http::parseResponseHead(endless).result, HeadResult::Invalid);
}

// The client resumes the search for the blank line from the previous size minus 2; that must
// find the same end however the bytes were split.
TEST(ResponseHead, ResumedSearchFindsTheSameEnd) {
  for (const QByteArray& full :
       {QByteArray("HTTP/1.0 200 OK\r\nA: b\r\n\r\nBODY"), QByteArray("HTTP/1.0 200 OK\nA: b\n\nBODY"),
        QByteArray("HTTP/1.0 200 OK\nA: b\n\r\nBODY")}) {
    const qsizetype expected = qv::http::findHeadEnd(full);
    ASSERT_EQ(expected, full.indexOf("BODY"));
    for (qsizetype step = 1; step <= 4; ++step) {
      qsizetype searched = 0;
      qsizetype found = -1;
      for (qsizetype size = step; found < 0 && size <= full.size() + step; size += step) {
        const QByteArrayView got = QByteArrayView(full).first(std::min(size, full.size()));
        found = qv::http::findHeadEnd(got, std::max<qsizetype>(0, searched - 2));
        searched = got.size();
      }
      EXPECT_EQ(found, expected) << full.constData() << " in steps of " << step;
    }
  }
}

// The command line reads lengths up to 2^62; the window keeps its 32-bit limit.
TEST(ResponseHead, WideLengths) {
  const auto parse = [](const QByteArray& length, bool wide) {
    return qv::http::parseResponseHead("HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\n", wide);
  };
  for (const auto& [length, value] : {std::pair<QByteArray, std::int64_t>{"2147483648", 2147483648},
                                      {"5000000000", 5000000000},
                                      {"4611686018427387904", std::int64_t{1} << 62}}) {
    EXPECT_EQ(parse(length, false).result, HeadResult::Invalid) << length.constData();
    const auto p = parse(length, true);
    ASSERT_EQ(p.result, HeadResult::Complete) << length.constData();
    EXPECT_EQ(p.head.contentLength, value);
  }
  for (const QByteArray& length :
       {QByteArray("4611686018427387905"), QByteArray("9223372036854775808"), QByteArray("99999999999999999999999")}) {
    EXPECT_EQ(parse(length, true).result, HeadResult::Invalid) << length.constData();
  }
}

TEST(ResponseHead, HeadersOfChangeAndRedirect) {
  const auto p = qv::http::parseResponseHead(
      "HTTP/1.1 302 Found\r\nlocation:  /x y \r\nETag: \"abc\"\r\nLast-Modified: Tue, 01 Jul 2025 10:00:00 GMT\r\n"
      "Transfer-Encoding: gzip, Chunked\r\n\r\n");
  ASSERT_EQ(p.result, HeadResult::Complete);
  EXPECT_EQ(p.head.location, "/x y");
  EXPECT_EQ(p.head.etag, "\"abc\"");
  EXPECT_EQ(p.head.lastModified, "Tue, 01 Jul 2025 10:00:00 GMT");
  EXPECT_TRUE(p.head.chunked);
  EXPECT_TRUE(qv::http::isRedirectStatus(p.head.status));
  const auto plain =
      qv::http::parseResponseHead("HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked, gzip\r\n\r\n");
  EXPECT_FALSE(plain.head.chunked);
  EXPECT_TRUE(plain.head.location.isEmpty());
  EXPECT_FALSE(qv::http::isRedirectStatus(plain.head.status));
}

struct ChunkedCase {
  const char* name;
  QByteArray bytes;
  qint64 data;  // data bytes counted; -1: the encoding is refused
  bool done = true;
};

class ChunkedDecoderTest : public ::testing::TestWithParam<ChunkedCase> {};

// However the bytes are split, the decoder counts the same data and ends in the same state.
TEST_P(ChunkedDecoderTest, CountsDataInAnySplit) {
  const ChunkedCase& c = GetParam();
  for (qsizetype step : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), c.bytes.size()}) {
    if (step == 0) continue;
    qv::http::ChunkedDecoder decoder;
    qint64 data = 0;
    for (qsizetype i = 0; i < c.bytes.size(); i += step)
      data += decoder.feed(QByteArrayView(c.bytes).sliced(i, std::min(step, c.bytes.size() - i)));
    if (c.data < 0) {
      EXPECT_TRUE(decoder.failed()) << "step " << step;
      continue;
    }
    EXPECT_FALSE(decoder.failed()) << "step " << step;
    EXPECT_EQ(data, c.data) << "step " << step;
    EXPECT_EQ(decoder.done(), c.done) << "step " << step;
  }
}

const ChunkedCase kChunkedCases[] = {
    {"Plain", "5\r\nhello\r\n3\r\nabc\r\n0\r\n\r\n", 8},
    {"HexExtensionsBlanks", "A ;name=\"v\"\r\n0123456789\r\n1f\r\n" + QByteArray(31, 'x') + "\r\n0\r\n\r\n", 41},
    {"Trailers", "2\r\nab\r\n0\r\nX-Sum: 1\r\nY: 2\r\n\r\n", 2},
    {"BareLineFeeds", "2\nab\n0\n\n", 2},
    {"DataThatLooksLikeFraming", "5\r\n0\r\n\r\n\r\n0\r\n\r\n", 5},
    {"BytesAfterTheEndIgnored", "1\r\na\r\n0\r\n\r\ngarbage", 1},
    {"NotEndedYet", "5\r\nhello\r\n3\r\nab", 7, false},
    {"NoSize", "\r\nhello\r\n", -1},
    {"SizeNotHex", "5g\r\nhello\r\n", -1},
    {"NegativeSize", "-5\r\nhello\r\n", -1},
    {"DataLongerThanSize", "5\r\nhelloX\r\n0\r\n\r\n", -1},
    {"CarriageReturnAlone", "5\r\nhello\rX", -1},
    {"SizeOver2To62", "4000000000000001\r\n", -1},
    {"EndlessChunkHead", "5;" + QByteArray(qv::http::kMaxHeadBytes, 'x'), -1},
    {"EndlessTrailers", "0\r\n" + QByteArray(qv::http::kMaxHeadBytes + 1, 'x'), -1},
};

INSTANTIATE_TEST_SUITE_P(Bodies, ChunkedDecoderTest, ::testing::ValuesIn(kChunkedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The final status line of a transfer that takes nothing but HTTP: interim replies skipped, and
// anything without a three-digit code refused.
struct FinalStatusCase {
  const char* name;
  QByteArray bytes;
  HeadResult result;
  int status = 0;
  QByteArray left = {};  // what stays in the buffer, from the final status line on
};

class FinalStatusLineTest : public ::testing::TestWithParam<FinalStatusCase> {};

TEST_P(FinalStatusLineTest, Reads) {
  const FinalStatusCase& c = GetParam();
  QByteArray reply = c.bytes;
  const auto s = qv::http::finalStatusLine(reply);
  ASSERT_EQ(s.result, c.result);
  EXPECT_EQ(s.status, c.status);
  if (c.result == HeadResult::Complete) {
    EXPECT_EQ(reply, c.left);
  }
}

const FinalStatusCase kFinalStatusCases[] = {
    {"Final", "HTTP/1.1 201 Created\r\n", HeadResult::Complete, 201, "HTTP/1.1 201 Created\r\n"},
    {"AfterContinue", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 403 Forbidden\r\nX: y\r\n", HeadResult::Complete, 403,
     "HTTP/1.1 403 Forbidden\r\nX: y\r\n"},
    {"ContinueNotEnded", "HTTP/1.1 100 Continue\r\nX: 1\r\n", HeadResult::NeedMore},
    {"LineNotEnded", "HTTP/1.1 200 O", HeadResult::NeedMore},
    {"PrefixOnly", "HTT", HeadResult::NeedMore},
    {"TwoDigits", "HTTP/1.1 20 OK\r\n", HeadResult::Invalid},
    {"FourDigits", "HTTP/1.1 2000 OK\r\n", HeadResult::Invalid},
    {"NoCode", "HTTP/1.1 OK\r\n", HeadResult::Invalid},
    {"InterimWithoutCode", "HTTP/1.1 1x0 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", HeadResult::Invalid},
    {"NotHttp", "<html>\r\n", HeadResult::Invalid},
    {"EndlessLine", "HTTP/1.1 200 " + QByteArray(qv::http::kMaxHeadBytes, 'x'), HeadResult::Invalid},
};

INSTANTIATE_TEST_SUITE_P(Replies, FinalStatusLineTest, ::testing::ValuesIn(kFinalStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every transfer's request head comes from one builder: what each kind sends, byte for byte.
TEST(RequestHead, GetRangeCredentialsAndBodies) {
  const qv::Endpoint target = qv::endpointOf(QStringLiteral("http://us%40er:p%3Ass@example.jp:8080/a.jpg?x=1"));
  EXPECT_EQ(qv::http::requestHead(target, {.rangeLength = 1000}),
            "GET /a.jpg?x=1 HTTP/1.0\r\nHost: example.jp:8080\r\nAccept: */*\r\nRange: bytes=0-999\r\n"
            "Authorization: Basic " +
                QByteArray("us@er:p:ss").toBase64() + "\r\nUser-Agent: Quorvel\r\n\r\n");
  EXPECT_EQ(qv::http::requestHead(target, {.method = "POST", .bodyLength = 5, .credentials = false}),
            "POST /a.jpg?x=1 HTTP/1.1\r\nHost: example.jp:8080\r\nUser-Agent: Quorvel\r\n"
            "Content-Type: application/octet-stream\r\nContent-Length: 5\r\nConnection: close\r\n\r\n");
  // An empty user and password ("@" alone) sends nothing.
  EXPECT_FALSE(qv::http::requestHead(qv::endpointOf(QStringLiteral("http://@h/")), {}).contains("Authorization"));
}

}  // namespace
