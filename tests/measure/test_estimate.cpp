// The judgement of a run, driven through a whole run of ten downloads the way the main window
// applies it: record, compute the rate, test, and after the tenth download the final stage.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

#include "measure/estimate.h"
#include "platform/errors.h"

namespace qv {
namespace {

// Status texts and message boxes, as the user sees them.
const char* const kTooLittleStatus = "受信量不足または速度不安定";
const char* const kTooLittleBox = "ファイルが小さすぎるか、回線が不安定です。\nＵＲＬを見直してください。";
const char* const kUnstableEndStatus = "速度不安定";
const char* const kUnstableEndBox = "回線速度が不安定なため、正確な測定ができません。\nもう一度試してください。";
const char* const kUnstableMarkStatus = "速度不安定; 最速結果に登録されません。";
const char* const kSizeStatus = "ファイル選択不正";
const char* const kSizeBox = "ファイルサイズの差が小さすぎます\nファイルを変更してください。";
const char* const kOperatedBox = "測定中に操作をしないでください。\nもう一度測定してください。";
const char* const kFilesSmallBox = "測定用ファイルが小さすぎます。\n最速結果に登録されません。";
const char* const kUnstableBox = "回線速度が不安定なため、正確ではありません。\n最速結果に登録されません。";
const char* const kSlowdownBox = "一時的に回線速度が低下していたようです。\n最速結果に登録されません。";
const char* const kSmallSlowBox = "「小さいファイル」の速度が遅すぎます。\n最高速度に達していないようです。";

enum class Fastest { Kept, Replaced, ConversionError };

struct RunRow {
  const char* name;
  std::array<long double, 5> ms1;  // receive times of URL 1 by repetition
  std::array<long double, 5> ms2;  // receive times of URL 2
  std::int32_t bytes1;
  std::int32_t bytes2;
  std::int32_t markAtStart;  // 5: the window was operated before the first download
  const char* edit43;
  // Expected:
  int endedAt;  // download (1..10) whose tests ended the run; 0 when the final stage ran
  std::vector<const char*> statuses;
  std::vector<const char*> boxes;
  std::int32_t mark;
  bool logged;
  Fastest fastest;
  const char* kbps = nullptr;  // Edit31 when checked
  const char* mbps = nullptr;  // Edit32 when checked
};

struct RunOutcome {
  int endedAt = 0;
  QStringList statuses;
  QStringList boxes;
  std::int32_t mark = 0;
  bool logged = false;
  Fastest fastest = Fastest::Kept;
  QString kbps;
  QString mbps;
};

void endRun(RunOutcome& o, const RunEnd& end, int download) {
  if (!end.status.isEmpty()) o.statuses << end.status;
  o.boxes << end.message;
  o.endedAt = download;
}

RunOutcome simulate(const RunRow& row) {
  MeasurementTable t;
  RunOutcome o;
  o.mark = row.markAtStart;
  for (int d = 0; d < 10; ++d) {
    const int u = d % 2;
    const int r = d / 2;
    t.Bytes[u] = u == 0 ? row.bytes1 : row.bytes2;
    t.ReceiveMs[u][r] = u == 0 ? row.ms1[r] : row.ms2[r];
    const std::optional<std::int32_t> rate = computeRate(t.Bytes[u], t.ReceiveMs[u][r]);
    if (!rate) {
      endRun(o, tooLittleReceived(), d + 1);
      return o;
    }
    t.Rate[u][r] = *rate;
    const DownloadCheck check = checkDownload(t, u, r);
    if (check.mark) o.mark = *check.mark;
    if (!check.status.isEmpty()) o.statuses << check.status;
    if (check.end) {
      endRun(o, *check.end, d + 1);
      return o;
    }
  }
  const FinalStage f = beginFinalStage(t, o.mark, QStringLiteral("."));
  switch (f.outcome) {
    case FinalStage::Outcome::TooLittleReceived:
      endRun(o, f.end, 10);
      return o;
    case FinalStage::Outcome::Disturbed:
      o.boxes << f.end.message;
      return o;
    case FinalStage::Outcome::Show:
      break;
  }
  o.kbps = f.kbpsText;
  o.mbps = f.mbpsText;
  o.logged = true;
  const Verdict v = judgeResult(t, o.mark, f.speed.mbps);
  o.mark = v.mark;
  if (!v.message.isEmpty()) o.boxes << v.message;
  try {
    o.fastest = replacesFastest(f.speed.kbps, o.mark, QString::fromUtf8(row.edit43)) ? Fastest::Replaced
                                                                                      : Fastest::Kept;
  } catch (const PlatformError&) {
    o.fastest = Fastest::ConversionError;
  }
  return o;
}

QStringList texts(const std::vector<const char*>& v) {
  QStringList out;
  for (const char* s : v) out << QString::fromUtf8(s);
  return out;
}

class RunVerdict : public ::testing::TestWithParam<RunRow> {};

TEST_P(RunVerdict, EndsMarksShowsAndStoresAsOrdered) {
  const RunRow& row = GetParam();
  const RunOutcome o = simulate(row);
  EXPECT_EQ(o.endedAt, row.endedAt);
  EXPECT_EQ(o.statuses, texts(row.statuses));
  EXPECT_EQ(o.boxes, texts(row.boxes));
  EXPECT_EQ(o.mark, row.mark);
  EXPECT_EQ(o.logged, row.logged);
  EXPECT_EQ(o.fastest, row.fastest);
  if (row.kbps) {
    EXPECT_EQ(o.kbps, QString::fromUtf8(row.kbps));
  }
  if (row.mbps) {
    EXPECT_EQ(o.mbps, QString::fromUtf8(row.mbps));
  }
  if (!row.logged) {
    EXPECT_TRUE(o.kbps.isEmpty());
  }
}

using A = std::array<long double, 5>;
constexpr A k1000 = {1000, 1000, 1000, 1000, 1000};
constexpr A k1200 = {1200, 1200, 1200, 1200, 1200};
constexpr A k100 = {100, 100, 100, 100, 100};

// Base run: 1 000 KiB and 100 KiB files, 1000 ms and 100 ms: exactly 8000 kbps.
const RunRow kRuns[] = {
    {"Accepted", k1000, k100, 1024000, 102400, 0, "0", 0, {}, {}, 0, true, Fastest::Replaced, "8000.0",
     "7.813"},
    {"NoContentLengthEndsFirstDownload", k1000, k100, 0, 102400, 0, "0", 1, {kTooLittleStatus},
     {kTooLittleBox}, 0, false, Fastest::Kept},
    {"ZeroReceiveTimeEndsLikeTooLittle", k1000, {0, 100, 100, 100, 100}, 1024000, 102400, 0, "0", 2,
     {kTooLittleStatus}, {kTooLittleBox}, 0, false, Fastest::Kept},
    {"EqualAveragesEndLikeTooLittle", k100, k100, 1024000, 102400, 0, "0", 10, {kTooLittleStatus},
     {kTooLittleBox}, 0, false, Fastest::Kept},
    {"RatioExactly3PassesTest2ButMarks2", k1000, {100, 300, 300, 300, 300}, 1024000, 102400, 0, "0", 0,
     {kUnstableMarkStatus}, {kUnstableBox}, 2, true, Fastest::Kept},
    {"RatioAbove3EndsRun", k1000, {100, 301, 301, 301, 301}, 1024000, 102400, 0, "0", 4,
     {kUnstableEndStatus}, {kUnstableEndBox}, 0, false, Fastest::Kept},
    {"RatioAbove3DownwardsEndsRun", k1000, {301, 100, 100, 100, 100}, 1024000, 102400, 0, "0", 4,
     {kUnstableEndStatus}, {kUnstableEndBox}, 0, false, Fastest::Kept},
    {"RatioExactly1p7DoesNotMark", k1200, {100, 170, 170, 170, 170}, 1024000, 102400, 0, "0", 0, {}, {}, 0,
     true, Fastest::Replaced},
    {"RatioAbove1p7Marks", k1200, {100, 171, 171, 171, 171}, 1024000, 102400, 0, "0", 0,
     {kUnstableMarkStatus}, {kUnstableBox}, 2, true, Fastest::Kept},
    {"SizeExactlyFourThirdsPasses", k1000, k100, 400000, 300000, 0, "0", 0, {}, {}, 0, true,
     Fastest::Replaced},
    {"SizeBelowFourThirdsEndsFourthDownload", k1000, k100, 400000, 300001, 0, "0", 4, {kSizeStatus},
     {kSizeBox}, 0, false, Fastest::Kept},
    {"UnstableThenSizeEndsWithMark2", k1000, {100, 200, 200, 200, 200}, 400000, 300001, 0, "0", 4,
     {kUnstableMarkStatus, kSizeStatus}, {kSizeBox}, 2, false, Fastest::Kept},
    {"OperatedRunIsRefused", k1000, k100, 1024000, 102400, 5, "0", 0, {}, {kOperatedBox}, 5, false,
     Fastest::Kept},
    {"Test3ReplacesOperatedMark", k1000, {100, 300, 300, 300, 300}, 1024000, 102400, 5, "0", 0,
     {kUnstableMarkStatus}, {kUnstableBox}, 2, true, Fastest::Kept},
    // The 0.6 rate test would give 4 on every pair, but 2 guards it until a slowdown arrives.
    {"Mark2GuardsAgainst4", k1000, {100, 200, 200, 200, 200}, 1024000, 102400, 0, "0", 0,
     {kUnstableMarkStatus}, {kUnstableBox}, 2, true, Fastest::Kept},
    {"Slowdown3Replaces2Then4Follows", {1000, 1000, 1000, 1000, 150}, {100, 200, 200, 200, 200}, 1024000,
     102400, 0, "0", 0, {kUnstableMarkStatus}, {kSmallSlowBox}, 4, true, Fastest::Kept},
    {"Slowdown3Replaces2", {1000, 1000, 1000, 1000, 500}, {290, 510, 510, 510, 510}, 1000000, 700000, 0, "0",
     0, {kUnstableMarkStatus}, {kSlowdownBox}, 3, true, Fastest::Kept},
    {"SmallFileTooSlow", k1000, {100, 170, 170, 170, 170}, 1024000, 102400, 0, "0", 0, {}, {kSmallSlowBox},
     4, true, Fastest::Kept},
    {"Exactly1p1MbpsNotUndersized", {6000, 6000, 6000, 6000, 6000}, k1000, 820896, 100000, 0, "0", 0, {}, {},
     0, true, Fastest::Replaced, "1126.4", "1.100"},
    {"Above1p1MbpsUndersized", {6000, 6000, 6000, 6000, 6000}, k1000, 820897, 100000, 0, "0", 0, {},
     {kFilesSmallBox}, 1, true, Fastest::Kept},
    {"Sizes900000And100000AreEnough", k1200, k100, 900000, 100000, 0, "0", 0, {}, {}, 0, true,
     Fastest::Replaced},
    {"Url1OneByteShortOf900000", k1200, k100, 899999, 100000, 0, "0", 0, {}, {kFilesSmallBox}, 1, true,
     Fastest::Kept},
    {"Url2OneByteShortOf100000", k1200, k100, 900000, 99999, 0, "0", 0, {}, {kFilesSmallBox}, 1, true,
     Fastest::Kept},
    {"EqualKbpsDoesNotReplace", k1000, k100, 1024000, 102400, 0, "8000", 0, {}, {}, 0, true, Fastest::Kept},
    {"SlightlyFasterReplaces", k1000, k100, 1024000, 102400, 0, "7999.9", 0, {}, {}, 0, true,
     Fastest::Replaced},
    // Both show 1234.5: the stored double decides, not the text.
    {"Kbps1234p54ReplacesStored1234p5", {26000, 26000, 26000, 26000, 26000}, k1000, 4050528, 100000, 0,
     "1234.5", 0, {}, {}, 0, true, Fastest::Replaced, "1234.5", "1.206"},
    // The conversion comes first, so a marked run still reports an unreadable Edit43.
    {"UnreadableStoredKbpsRaisesAfterDisplay", k1000, {100, 300, 300, 300, 300}, 1024000, 102400, 0, "abc",
     0, {kUnstableMarkStatus}, {kUnstableBox}, 2, true, Fastest::ConversionError},
};

INSTANTIATE_TEST_SUITE_P(Table, RunVerdict, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ComputeRate, TruncatesAndRefusesZeroTime) {
  EXPECT_EQ(computeRate(1000, 3), 333333);  // 333333.33 truncated
  EXPECT_EQ(computeRate(102400, 100), 1024000);
  EXPECT_EQ(computeRate(0, 100), 0);
  EXPECT_EQ(computeRate(3000, 0), std::nullopt);
  EXPECT_EQ(computeRate(3000, -5), std::nullopt);
  EXPECT_EQ(computeRate(2000000000, 1), std::numeric_limits<std::int32_t>::max());
}

struct FixedCase {
  const char* name;
  double value;
  int decimals;
  const char* point;
  const char* text;
};

class FormatFixed : public ::testing::TestWithParam<FixedCase> {};

// 15 significant digits first, then the decimals, half away from zero.
TEST_P(FormatFixed, RoundsTo15DigitsThenToTheDecimals) {
  const FixedCase& c = GetParam();
  EXPECT_EQ(formatFixed(c.value, c.decimals, QString::fromUtf8(c.point)), QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatFixed,
    ::testing::Values(
        // Stored just under the half (1234.0499999...), 1234.05 at 15 digits.
        FixedCase{"Kbps1234p05", 1234.05, 1, ".", "1234.1"},
        FixedCase{"Mbps1p2055", 1.2055, 3, ".", "1.206"},
        FixedCase{"NegativeHalf", -1234.05, 1, ".", "-1234.1"},
        FixedCase{"ExactHalf", 1234.25, 1, ".", "1234.3"},
        FixedCase{"CarryIntoANewDigit", 9.9996, 3, ".", "10.000"},
        FixedCase{"SmallRoundsUp", 0.05, 1, ".", "0.1"},
        FixedCase{"NegativeRoundsToZeroWithoutSign", -0.04, 1, ".", "0.0"},
        FixedCase{"Zero", 0.0, 1, ".", "0.0"},
        FixedCase{"BeyondFifteenDigitsAreZeros", 1e20, 1, ".", "100000000000000000000.0"},
        FixedCase{"ManyDigits", 0.123456789012345678, 3, ".", "0.123"},
        FixedCase{"GivenPoint", 1234.54, 1, ",", "1234,5"},
        FixedCase{"Whole", 1234567.0, 3, ".", "1234567.000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FasterThanStored, ReadsNumbersAndRaisesOnOthers) {
  EXPECT_TRUE(fasterThanStored(0.1, QStringLiteral("0")));
  EXPECT_TRUE(fasterThanStored(1000.5, QStringLiteral(" 1e3 ")));
  EXPECT_FALSE(fasterThanStored(-1, QStringLiteral("-0.5")));
  for (const QString& bad : {QString(), QStringLiteral("abc"), QStringLiteral("1,234.5"),
                             QStringLiteral("12kbps"), QStringLiteral(".")}) {
    try {
      fasterThanStored(1, bad);
      ADD_FAILURE() << "no error for '" << bad.toStdString() << "'";
    } catch (const PlatformError& e) {
      EXPECT_EQ(e.message(), QStringLiteral("'%1' は正しい浮動小数点数値ではありません").arg(bad));
      EXPECT_EQ(e.kind(), QStringLiteral("EConvertError"));
    }
  }
}

}  // namespace
}  // namespace qv
