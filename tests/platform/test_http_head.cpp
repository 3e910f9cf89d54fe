/*
 * Checks qv::http::parseResponseHead and findHeadEnd against raw response bytes. A table of cases
 * drives one parameterized test. Each case gives the bytes and the expected result: Complete,
 * NeedMore or Invalid. Complete cases also give the status, Content-Length and success flag, and
 * the head's length is checked against where "BODY" starts. Two further tests bound the head size
 * and check that a search resumed over growing prefixes finds the same end.
 */
#include <gtest/gtest.h>

#include "platform/httphead.h"

namespace {

using qv::http::HeadResult;

// Fields after result are read only when result is Complete. Their defaults describe a reply with
// status 0, no Content-Length and success true, so short entries such as Headless expect exactly
// that.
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
  // The parser's own error text is streamed in so a mismatch shows it.
  ASSERT_EQ(p.result, c.result) << p.error.toStdString();
  if (c.result != HeadResult::Complete) return;
  EXPECT_EQ(p.head.status, c.status);
  EXPECT_EQ(p.head.hasContentLength, c.hasContentLength);
  EXPECT_EQ(p.head.contentLength, c.contentLength);
  // The table expects success false only for 302 and 404. An unreadable or four-digit status (0)
  // and a headless reply still count as success.
  EXPECT_EQ(qv::http::isSuccessStatus(p.head), c.success);
  // Every case puts "BODY" right after the head, when it has one.
  if (p.head.hasStatusLine) {
    EXPECT_EQ(p.headLength, c.bytes.indexOf("BODY"));
  } else {
    EXPECT_EQ(p.headLength, 0);
  }
}

// Invalid cases stop at the blank line without BODY, since only their result is checked. A length
// passes with blanks around it, leading zeros, any name case or an equal repeat, up to 2147483647.
// A sign, hex, a letter, an inner blank, emptiness, 2147483648 and up, or two different values
// make the head Invalid.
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

// Builds a head of exactly size bytes: the 24-byte status line and X-Pad name, then size - 28
// 'a's, then the 4-byte CR LF CR LF. For size 100 that is 72 'a's, so size must be at least 28.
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

  // One byte over the limit fails with this exact message even though the head is well formed.
  p = qv::http::parseResponseHead(headOfSize(qv::http::kMaxHeadBytes + 1));
  EXPECT_EQ(p.result, HeadResult::Invalid);
  EXPECT_EQ(p.error, QStringLiteral("Response header too large"));

  // Without an end in sight the parser gives up at the limit instead of asking for more.
  const QByteArray endless = "HTTP/1.0 200 OK\r\nX-Pad: " + QByteArray(qv::http::kMaxHeadBytes, 'a');
  // endless is 24 bytes longer than the limit and has no blank line, yet a prefix one byte short
  // of the limit still asks for more.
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
    // Steps of 1 to 4 bytes put the cut at every position inside the two- to four-byte
    // terminators.
    for (qsizetype step = 1; step <= 4; ++step) {
      qsizetype searched = 0;
      qsizetype found = -1;
      // size may run past full.size() by up to one step, so the last view is clamped to the whole
      // text. For a 30-byte text and step 4 the views are 4, 8, ..., 28, then 30.
      for (qsizetype size = step; found < 0 && size <= full.size() + step; size += step) {
        const QByteArrayView got = QByteArrayView(full).first(std::min(size, full.size()));
        // Each call searches only from two bytes before the previous view's end, as the client
        // does; max keeps the first start at 0.
        found = qv::http::findHeadEnd(got, std::max<qsizetype>(0, searched - 2));
        searched = got.size();
      }
      EXPECT_EQ(found, expected) << full.constData() << " in steps of " << step;
    }
  }
}

}  // namespace
