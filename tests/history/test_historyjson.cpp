// The JSON line read with simdjson against Qt's parser, the reference: wherever simdjson's reading
// gives an answer it is Qt's, to the bit; it gives one for the lines the writer makes, and leaves
// the rest (damage of every kind, forms Qt might read otherwise) to Qt.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cstring>

#include "bench/jsonlines.h"
#include "history/historyjson.h"
#include "tests/support/measured_lines.h"

using namespace Qt::StringLiterals;

namespace qv::jsonline {
namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Equal to the bit: a sign of zero or a last digit apart is a different figure in an export.
::testing::AssertionResult same(const Run& hand, const Run& qt) {
  if (hand.verdict != qt.verdict) return ::testing::AssertionFailure() << "verdict";
  if (!sameBits(hand.kbps, qt.kbps) || !sameBits(hand.mbps, qt.mbps))
    return ::testing::AssertionFailure() << "estimate " << hand.kbps << " " << qt.kbps;
  if (hand.url1 != qt.url1 || hand.url2 != qt.url2 || hand.uploadUrl != qt.uploadUrl ||
      hand.startText != qt.startText || hand.start != qt.start)
    return ::testing::AssertionFailure() << "texts";
  if (hand.figures.has_value() != qt.figures.has_value()) return ::testing::AssertionFailure() << "figures present";
  if (hand.figures) {
    for (int i = 0; i < RunFigures::kFigures; ++i) {
      if (!sameBits(hand.figures->value[i], qt.figures->value[i]))
        return ::testing::AssertionFailure()
               << "figure " << i << ": " << hand.figures->value[i] << " " << qt.figures->value[i];
    }
    if (hand.figures->warnings != qt.figures->warnings || hand.figures->result != qt.figures->result)
      return ::testing::AssertionFailure() << "warnings or result";
  }
  return ::testing::AssertionSuccess();
}

// simdjson's answer, when it gives one, is Qt's; whether it gave one.
bool agrees(const QByteArray& line) {
  const std::optional<Run> fast = readWithSimdjson(line);
  if (fast) {
    EXPECT_TRUE(same(*fast, readWithQt(line))) << line.constData();
  }
  return fast.has_value();
}

// What the writer makes is read by simdjson: the measured lines, and the bench's made-up year of them
// (uploads alone, errors, Japanese texts, every number form of the writer's).
TEST(JsonLineSimdjson, ReadsWhatTheWriterWritesAsQtDoes) {
  for (const char* line : {qvtest::kMeasuredUploadAlone, qvtest::kMeasuredBoth, qvtest::kMeasuredError})
    EXPECT_TRUE(agrees(line)) << line;
  QRandomGenerator random(3);
  for (int i = 0; i < 600; ++i) {
    const QByteArray line = bench::jsonRunLine(i, random).trimmed();
    EXPECT_TRUE(agrees(line)) << i;
  }
  EXPECT_EQ(readWithSimdjson(qvtest::kMeasuredUploadAlone)->verdict, Run::Verdict::Run);
  EXPECT_EQ(readWithSimdjson(qvtest::kMeasuredError)->verdict, Run::Verdict::NoEstimate);
}

// Damage anywhere in a line: cut off at every length, and each byte replaced by ones that break
// the grammar, the UTF-8 or the meaning. Whatever simdjson still reads is what Qt reads.
TEST(JsonLineSimdjson, DamageIsReadAsQtReadsIt) {
  const QByteArray line = qvtest::kMeasuredUploadAlone;
  int bySimdjson = 0;
  for (qsizetype n = 0; n < line.size(); ++n) bySimdjson += agrees(line.first(n));
  EXPECT_EQ(bySimdjson, 0);  // no prefix is a whole object
  for (qsizetype at = 0; at < line.size(); ++at) {
    for (const char b : {'\0', '"', ',', ':', '}', ']', '\\', '0', '7', '\x80', '\xE3'}) {
      QByteArray changed = line;
      changed[at] = b;
      bySimdjson += agrees(changed);
    }
  }
  // A digit or byte in a text the history skips keeps the line whole: many are read by simdjson.
  EXPECT_GT(bySimdjson, 1000);
}

// Single forms, each where a figure, a URL or a skipped text is read. simdjson leaves to Qt a line
// with a decimal zero (it may be an underflow, which Qt refuses), a number below the normals or an
// integer past 64 bits anywhere, and one nested deeper than any the writer makes.
struct FormRow {
  const char* name;
  QByteArray value;  // a JSON value, or a string's body
  bool string;
  bool bySimdjson;  // read by simdjson, not left to Qt
};
void PrintTo(const FormRow& r, std::ostream* os) { *os << r.name; }

class JsonLineForms : public ::testing::TestWithParam<FormRow> {};

TEST_P(JsonLineForms, AreQtsWherever) {
  const FormRow& row = GetParam();
  const QByteArray value = row.string ? '"' + row.value + '"' : row.value;
  const QByteArray lines[] = {
      R"({"estimate":{"kbps":)" + value + R"(,"mbps":1},"schema":1,"url1":"a"})",
      R"({"estimate":{"kbps":1,"mbps":1},"schema":1,"url1":)" + value + "}",
      R"({"estimate":{"kbps":1,"mbps":1},"schema":1,"upload":{"warnings":[{"code":"c","text":)" + value +
          R"(}]},"latency":{"idle_ms":)" + value + "}}",
  };
  for (const QByteArray& line : lines) EXPECT_EQ(agrees(line), row.bySimdjson) << line.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, JsonLineForms,
    ::testing::Values(FormRow{"Integer", "16006", false, true}, FormRow{"Decimal", "15.637", false, true},
                      FormRow{"SmallWithExponent", "1e-04", false, true},
                      FormRow{"LargeWithExponent", "2.5e+21", false, true},
                      FormRow{"CapitalExponent", "1E2", false, true}, FormRow{"NegativeZero", "-0", false, true},
                      FormRow{"NegativeZeroDecimal", "-0.0", false, false},
                      FormRow{"BeyondInt64", "9223372036854775808", false, true},
                      FormRow{"SeventeenDigits", "0.30000000000000004", false, true},
                      FormRow{"ManyDigits", "123456789012345678901234567890", false, false},
                      FormRow{"TrailingPoint", "1.", false, false}, FormRow{"LeadingPoint", ".5", false, false},
                      FormRow{"LeadingZero", "01", false, false}, FormRow{"Plus", "+1", false, false},
                      FormRow{"Overflow", "1e400", false, false}, FormRow{"Underflow", "1e-400", false, false},
                      FormRow{"Subnormal", "4e-320", false, false}, FormRow{"Null", "null", false, true},
                      FormRow{"True", "true", false, true}, FormRow{"Truncated", "tru", false, false},
                      FormRow{"Object", R"({"a":[1,{}],"b":null})", false, true},
                      FormRow{"Nested", QByteArray(70, '[') + QByteArray(70, ']'), false, false}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Strings, JsonLineForms,
    ::testing::Values(FormRow{"Plain", "http://h.example/qv/upload", true, true},
                      FormRow{"Japanese", "最初の 0.4 MiB が届きました", true, true},
                      FormRow{"FourBytes", "\xF0\x9F\x93\xB6", true, true},
                      FormRow{"LastCodePoint", "\xF4\x8F\xBF\xBF", true, true},
                      FormRow{"NonCharacter", "\xEF\xBF\xBE", true, true}, FormRow{"Escape", "a\\nb", true, true},
                      FormRow{"EscapedQuote", "a\\\"b", true, true}, FormRow{"UnicodeEscape", "\\u00e9", true, true},
                      FormRow{"Tab", "a\tb", true, false}, FormRow{"Overlong", "\xC0\x80", true, false},
                      FormRow{"OverlongThree", "\xE0\x9F\xBF", true, false},
                      FormRow{"Surrogate", "\xED\xA0\x80", true, false},
                      FormRow{"BeyondLastCodePoint", "\xF4\x90\x80\x80", true, false},
                      FormRow{"LoneTrail", "\x80", true, false}, FormRow{"CutSequence", "\xE3\x81", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Random decimals as the writer rounds them, and ones of every length and exponent: to the bit.
TEST(JsonLineSimdjson, NumbersAreQtsToTheBit) {
  QRandomGenerator random(11);
  int bySimdjson = 0;
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(random.bounded(19));
    QByteArray n = random.bounded(4) == 0 ? "-" : "";
    n += QByteArray::number(1 + random.bounded(9));
    for (int d = 1; d < digits; ++d) n += char('0' + random.bounded(10));
    if (random.bounded(2)) n.insert(n.size() - static_cast<qsizetype>(random.bounded(digits)), '.');
    if (n.endsWith('.')) n += '5';
    if (random.bounded(5) == 0) n += "e" + QByteArray::number(static_cast<int>(random.bounded(600)) - 300);
    const QByteArray line = R"({"estimate":{"kbps":)" + n + R"(,"mbps":1},"schema":1})";
    bySimdjson += agrees(line);
  }
  // All but those past a double's range or below its normals.
  EXPECT_GT(bySimdjson, 19000);
}

// A key of interest given twice is Qt's to settle (it keeps the last), as is an object that
// ends in anything but white space.
TEST(JsonLineSimdjson, RepeatedKeysAndTrailingBytesAreLeftToQt) {
  const QByteArray twice = R"({"estimate":{"kbps":1,"mbps":2,"kbps":3},"schema":1})";
  EXPECT_FALSE(agrees(twice));
  EXPECT_EQ(readWithQt(twice).kbps, 3);
  EXPECT_TRUE(agrees(R"({"estimate":{"kbps":1,"mbps":2},"schema":1,"x":1,"x":2})"));
  EXPECT_TRUE(agrees("{\"estimate\":{\"kbps\":1,\"mbps\":2},\"schema\":1} \t"));
  EXPECT_FALSE(agrees(R"({"estimate":{"kbps":1,"mbps":2},"schema":1} x)"));
  EXPECT_FALSE(agrees(R"({"estimate":{"kbps":1,"mbps":2},"schema":1}{})"));
}

}  // namespace
}  // namespace qv::jsonline
