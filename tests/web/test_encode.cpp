/*
 * Checks that qv::EncodeQueryValue escapes every byte except ASCII digits and letters, with no
 * trimming: a blank becomes "+", and everything else becomes "%XX" in upper-case hex. A parameter
 * table feeds text through the QString overload. A second test sends all 256 byte values through
 * the QByteArrayView overload.
 */
#include <gtest/gtest.h>

#include "web/encode.h"

namespace {

// One row: the gtest name suffix, the input text and the exact escaped bytes expected.
struct EncodeCase {
  const char* name;
  QString text;
  QByteArray escaped;
};

class EncodeQueryValueTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeQueryValueTest, EscapesByteByByte) {
  EXPECT_EQ(qv::EncodeQueryValue(GetParam().text), GetParam().escaped);
}

// The multi-byte rows show that escaping works byte by byte: a trail byte that is an ASCII letter
// stays literal, so "テ" yields "%83e" rather than two escapes.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodeQueryValueTest,
    ::testing::Values(EncodeCase{"Parentheses", QStringLiteral("ADSL(12Mbps)"), "ADSL%2812Mbps%29"},
                      EncodeCase{"FullStop", QStringLiteral("1.0Mbps"), "1%2E0Mbps"},
                      EncodeCase{"KatakanaWithLetterTrailBytes", QStringLiteral("NTT フレッツADSL"),
                                 "NTT+%83t%83%8C%83b%83cADSL"},
                      EncodeCase{"Exclamation", QStringLiteral("Yahoo! BB"), "Yahoo%21+BB"},
                      EncodeCase{"InnerBlank", QStringLiteral("ab c"), "ab+c"},
                      EncodeCase{"MarksKeptByOtherEncoders", QStringLiteral("._-~*"), "%2E%5F%2D%7E%2A"},
                      EncodeCase{"HiraganaTwoGroups", QStringLiteral("あ"), "%82%A0"},
                      EncodeCase{"TrailByteLetterStays", QStringLiteral("テ"), "%83e"},
                      EncodeCase{"OnlyBlanksNotTrimmed", QStringLiteral("   "), "+++"},
                      EncodeCase{"Empty", QString(), ""},
                      EncodeCase{"PercentAndPlus", QStringLiteral("%+&="), "%25%2B%26%3D"},
                      EncodeCase{"FullWidthLetters", QStringLiteral("ＭＳ"), "%82l%82r"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeQueryValueBytes, EveryByteOutsideDigitsAndLettersIsEscaped) {
  QByteArray all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const QByteArray out = qv::EncodeQueryValue(QByteArrayView(all));
  // 62 kept, blank -> "+", 193 three-character escapes.
  ASSERT_EQ(out.size(), 62 + 1 + 193 * 3);
  // Bytes are escaped in input order, so 0x00–0x02 open the output and 0xFD–0xFF close it. The
  // contains checks pin the edges of each kept run, for example the blank between 0x1F and 0x21.
  EXPECT_TRUE(out.startsWith("%00%01%02"));
  EXPECT_TRUE(out.endsWith("%FD%FE%FF"));
  EXPECT_TRUE(out.contains("%1F+%21"));
  EXPECT_TRUE(out.contains("%2F0123456789%3A"));
  EXPECT_TRUE(out.contains("%40ABCDEFGHIJKLMNOPQRSTUVWXYZ%5B"));
  EXPECT_TRUE(out.contains("%60abcdefghijklmnopqrstuvwxyz%7B"));
}

}  // namespace
