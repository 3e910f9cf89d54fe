// The judgement of a run, driven through whole runs of the run engine with scripted receive
// times: the tests after each download, and after the tenth the final stage and the verdicts.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "measure/estimate.h"
#include "measure/runengine.h"
#include "platform/errors.h"
#include "tests/support/scripted_ticks.h"

namespace qv {
namespace {

using namespace Qt::StringLiterals;

// Status texts and message boxes, as the user sees them.
const char* const kTooLittleStatus = "受信量不足または速度不安定";
// Boxes pair with the status texts above; a row lists the boxes it expects in the order the engine
// shows them, and the test compares the whole list, so one extra or missing box fails.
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

// How offerFastest ended: Kept when replacesFastest returned false, or when offerFastest was never
// called (the RunOutcome default); Replaced when it returned true; ConversionError when it threw
// PlatformError.
enum class Fastest { Kept, Replaced, ConversionError };

// One table row: the inputs (receive times, sizes, start mark, stored fastest text) and then the
// outcome expected, compared field by field with what simulate records.
struct RunRow {
  const char* name;
  // Index r is the repetition; the tick script casts the value to a whole millisecond count, so
  // fractions are dropped before the engine sees them.
  std::array<long double, 5> ms1;  // receive times of URL 1 by repetition
  std::array<long double, 5> ms2;  // receive times of URL 2
  // Handed to succeeded() for URL index 0; a zero here stands for a download with no content
  // length and ends the run on download 1.
  std::int32_t bytes1;
  std::int32_t bytes2;
  std::int32_t markAtStart;  // 5: the window was operated before the first download
  // The stored fastest kbps as text, given to replacesFastest; text that does not read as a number
  // makes it throw.
  const char* edit43;
  // Expected:
  int endedAt;  // download (1..10) whose tests ended the run; 0 when the final stage ran
  std::vector<const char*> statuses;
  std::vector<const char*> boxes;
  // DisturbanceMark read from the run state after the run; the table uses 0 through 5.
  std::int32_t mark;
  bool logged;
  Fastest fastest;
  const char* kbps = nullptr;  // Edit31 when checked
  const char* mbps = nullptr;  // Edit32 when checked
};

// Filled in by OutcomeFace while the engine runs and by simulate afterwards; the defaults describe
// a run that neither logged nor replaced the fastest result.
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

// A face that keeps what the user would see, for a run whose downloads "arrive" at once with
// the row's receive times on the scripted tick counter.
class OutcomeFace : public RunFace {
 public:
  // Holds references only: the row and outcome must outlive the face, as they do inside simulate.
  OutcomeFace(const RunRow& row, RunOutcome& o) : row_(row), o_(o) {}
  // Set after construction because RunEngine takes the face in its constructor; fetch dereferences
  // it, so it must be set before start().
  RunEngine* engine = nullptr;
  // The download the engine asked to start after a pause; simulate starts it directly instead of
  // waiting on a timer.
  std::optional<int> pendingPause;

  void showStatus(const Text& text) override {
    // The progress texts of every download are not verdicts.
    const QString t = text.window();
    // Only verdict texts are kept: the connect text, anything starting with "URL " and the end
    // text are progress and are dropped.
    if (t != u"コネクト中"_s && !t.startsWith(u"URL ") && t != u"測定終了"_s) o_.statuses << t;
  }
  void showBox(const Text& t) override { o_.boxes << t.window(); }
  void setProgress(int) override {}
  void setRunning(bool) override {}
  // Every row uses the same two accepted URLs, so a refusal means the engine itself misbehaved.
  void refusePair(const UrlPairCheck& c) override { ADD_FAILURE() << "refused: " << c.status.window().toStdString(); }
  void stampStart(const QDateTime&) override {}
  // Each download completes within this call, with no event loop: connected and then succeeded
  // with the row's size for that URL.
  void fetch(int u) override {
    // A mark of the window set before the first download came in.
    if (engine->downloadsDone() == 0 && row_.markAtStart == kMarkOperated) engine->markOperated();
    engine->connected();
    engine->succeeded(u == 0 ? row_.bytes1 : row_.bytes2);
  }
  void showRow(int, int) override {}
  void armPause(int next) override { pendingPause = next; }
  void stopDownload() override {}
  void disarmPause() override { pendingPause.reset(); }
  void showEstimate(const QString& kbps, const QString& mbps) override {
    o_.kbps = kbps;
    o_.mbps = mbps;
  }
  void appendLog() override { o_.logged = true; }
  // The verdicts pass the rate and mark here; the comparison with the stored text decides Replaced
  // or Kept, and a conversion failure is recorded instead of escaping the test.
  void offerFastest(double kbps, std::int32_t mark) override {
    try {
      o_.fastest = replacesFastest(kbps, mark, QString::fromUtf8(row_.edit43)) ? Fastest::Replaced : Fastest::Kept;
    } catch (const PlatformError&) {
      o_.fastest = Fastest::ConversionError;
    }
  }

 private:
  const RunRow& row_;
  RunOutcome& o_;
};

// Runs a whole measurement synchronously: start fetches the first download, and each armed pause
// is taken at once, until a download arms none.
RunOutcome simulate(const RunRow& row) {
  RunOutcome o;
  test::ScriptedTicks ticks;
  // u is the URL index and r the repetition; the cast truncates, so 1000.9 would reach the engine
  // as 1000 ms.
  ticks.receiveMs = [&row](int u, int r) { return static_cast<std::int64_t>(u == 0 ? row.ms1[r] : row.ms2[r]); };
  OutcomeFace face(row, o);
  RunEngine engine(face);
  face.engine = &engine;
  engine.start(u"http://h/a.jpg"_s, u"http://h/b.jpg"_s);
  // Cleared before each start so a download that neither arms nor disarms a pause ends the loop
  // instead of repeating the last index.
  while (face.pendingPause) {
    const int next = *face.pendingPause;
    face.pendingPause.reset();
    engine.startDownload(next);
  }
  // Still Running here means the last download armed nothing and reached no verdict.
  EXPECT_NE(engine.result().outcome, RunResult::Outcome::Running) << "the run did not end";
  o.mark = engine.runState().DisturbanceMark;
  // Ended by a download's tests, or by the final stage after the tenth.
  if (engine.result().outcome == RunResult::Outcome::Ended) o.endedAt = engine.downloadsDone();
  return o;
}

QStringList texts(const std::vector<const char*>& v) {
  QStringList out;
  for (const char* s : v) out << QString::fromUtf8(s);
  return out;
}

class RunVerdict : public ::testing::TestWithParam<RunRow> {};

// Estimate texts are checked only where a row gives them; a run that was not logged must also have
// shown no kbps text.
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
// Each constant repeats one time over all five repetitions, so averages equal it.
constexpr A k1000 = {1000, 1000, 1000, 1000, 1000};
constexpr A k1200 = {1200, 1200, 1200, 1200, 1200};
// With k1000 against k100 and sizes 1024000 and 102400: 921600 bytes more in 900 ms more is
// 1024000 byte/s, times 8/1024 is 8000 kbps, and 8000/1024 = 7.8125 shows as 7.813.
constexpr A k100 = {100, 100, 100, 100, 100};

// Base run: 1 000 KiB and 100 KiB files, 1000 ms and 100 ms: exactly 8000 kbps.
const RunRow kRuns[] = {
    {"Accepted", k1000, k100, 1024000, 102400, 0, "0", 0, {}, {}, 0, true, Fastest::Replaced, "8000.0", "7.813"},
    {"NoContentLengthEndsFirstDownload",
     k1000,
     k100,
     0,
     102400,
     0,
     "0",
     1,
     {kTooLittleStatus},
     {kTooLittleBox},
     0,
     false,
     Fastest::Kept},
    {"ZeroReceiveTimeEndsLikeTooLittle",
     k1000,
     {0, 100, 100, 100, 100},
     1024000,
     102400,
     0,
     "0",
     2,
     {kTooLittleStatus},
     {kTooLittleBox},
     0,
     false,
     Fastest::Kept},
    {"EqualAveragesEndLikeTooLittle",
     k100,
     k100,
     1024000,
     102400,
     0,
     "0",
     10,
     {kTooLittleStatus},
     {kTooLittleBox},
     0,
     false,
     Fastest::Kept},
    {"RatioExactly3PassesTest2ButMarks2",
     k1000,
     {100, 300, 300, 300, 300},
     1024000,
     102400,
     0,
     "0",
     0,
     {kUnstableMarkStatus},
     {kUnstableBox},
     2,
     true,
     Fastest::Kept},
    {"RatioAbove3EndsRun",
     k1000,
     {100, 301, 301, 301, 301},
     1024000,
     102400,
     0,
     "0",
     4,
     {kUnstableEndStatus},
     {kUnstableEndBox},
     0,
     false,
     Fastest::Kept},
    {"RatioAbove3DownwardsEndsRun",
     k1000,
     {301, 100, 100, 100, 100},
     1024000,
     102400,
     0,
     "0",
     4,
     {kUnstableEndStatus},
     {kUnstableEndBox},
     0,
     false,
     Fastest::Kept},
    {"RatioExactly1p7DoesNotMark",
     k1200,
     {100, 170, 170, 170, 170},
     1024000,
     102400,
     0,
     "0",
     0,
     {},
     {},
     0,
     true,
     Fastest::Replaced},
    {"RatioAbove1p7Marks",
     k1200,
     {100, 171, 171, 171, 171},
     1024000,
     102400,
     0,
     "0",
     0,
     {kUnstableMarkStatus},
     {kUnstableBox},
     2,
     true,
     Fastest::Kept},
    {"SizeExactlyFourThirdsPasses", k1000, k100, 400000, 300000, 0, "0", 0, {}, {}, 0, true, Fastest::Replaced},
    {"SizeBelowFourThirdsEndsFourthDownload",
     k1000,
     k100,
     400000,
     300001,
     0,
     "0",
     4,
     {kSizeStatus},
     {kSizeBox},
     0,
     false,
     Fastest::Kept},
    // The mark stays, but the status is the size test's only: the run ends on the same download.
    {"UnstableThenSizeEndsWithMark2",
     k1000,
     {100, 200, 200, 200, 200},
     400000,
     300001,
     0,
     "0",
     4,
     {kSizeStatus},
     {kSizeBox},
     2,
     false,
     Fastest::Kept},
    {"OperatedRunIsRefused", k1000, k100, 1024000, 102400, 5, "0", 0, {}, {kOperatedBox}, 5, false, Fastest::Kept},
    {"Test3ReplacesOperatedMark",
     k1000,
     {100, 300, 300, 300, 300},
     1024000,
     102400,
     5,
     "0",
     0,
     {kUnstableMarkStatus},
     {kUnstableBox},
     2,
     true,
     Fastest::Kept},
    // The 0.6 rate test would give 4 on every pair, but 2 guards it until a slowdown arrives.
    {"Mark2GuardsAgainst4",
     k1000,
     {100, 200, 200, 200, 200},
     1024000,
     102400,
     0,
     "0",
     0,
     {kUnstableMarkStatus},
     {kUnstableBox},
     2,
     true,
     Fastest::Kept},
    {"Slowdown3Replaces2Then4Follows",
     {1000, 1000, 1000, 1000, 150},
     {100, 200, 200, 200, 200},
     1024000,
     102400,
     0,
     "0",
     0,
     {kUnstableMarkStatus},
     {kSmallSlowBox},
     4,
     true,
     Fastest::Kept},
    {"Slowdown3Replaces2",
     {1000, 1000, 1000, 1000, 500},
     {290, 510, 510, 510, 510},
     1000000,
     700000,
     0,
     "0",
     0,
     {kUnstableMarkStatus},
     {kSlowdownBox},
     3,
     true,
     Fastest::Kept},
    {"SmallFileTooSlow",
     k1000,
     {100, 170, 170, 170, 170},
     1024000,
     102400,
     0,
     "0",
     0,
     {},
     {kSmallSlowBox},
     4,
     true,
     Fastest::Kept},
    {"Exactly1p1MbpsNotUndersized",
     {6000, 6000, 6000, 6000, 6000},
     k1000,
     820896,
     100000,
     0,
     "0",
     0,
     {},
     {},
     0,
     true,
     Fastest::Replaced,
     "1126.4",
     "1.100"},
    {"Above1p1MbpsUndersized",
     {6000, 6000, 6000, 6000, 6000},
     k1000,
     820897,
     100000,
     0,
     "0",
     0,
     {},
     {kFilesSmallBox},
     1,
     true,
     Fastest::Kept},
    {"Sizes900000And100000AreEnough", k1200, k100, 900000, 100000, 0, "0", 0, {}, {}, 0, true, Fastest::Replaced},
    {"Url1OneByteShortOf900000", k1200, k100, 899999, 100000, 0, "0", 0, {}, {kFilesSmallBox}, 1, true, Fastest::Kept},
    {"Url2OneByteShortOf100000", k1200, k100, 900000, 99999, 0, "0", 0, {}, {kFilesSmallBox}, 1, true, Fastest::Kept},
    {"EqualKbpsDoesNotReplace", k1000, k100, 1024000, 102400, 0, "8000", 0, {}, {}, 0, true, Fastest::Kept},
    {"SlightlyFasterReplaces", k1000, k100, 1024000, 102400, 0, "7999.9", 0, {}, {}, 0, true, Fastest::Replaced},
    // Both show 1234.5: the stored double decides, not the text.
    {"Kbps1234p54ReplacesStored1234p5",
     {26000, 26000, 26000, 26000, 26000},
     k1000,
     4050528,
     100000,
     0,
     "1234.5",
     0,
     {},
     {},
     0,
     true,
     Fastest::Replaced,
     "1234.5",
     "1.206"},
    // The conversion comes first, so a marked run still reports an unreadable Edit43.
    {"UnreadableStoredKbpsRaisesAfterDisplay",
     k1000,
     {100, 300, 300, 300, 300},
     1024000,
     102400,
     0,
     "abc",
     0,
     {kUnstableMarkStatus},
     {kUnstableBox},
     2,
     true,
     Fastest::ConversionError},
};

// Each row's name becomes the test name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Table, RunVerdict, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// The pairs show bytes times 1000 over milliseconds: 102400 bytes in 100 ms gives 1024000.
TEST(ComputeRate, TruncatesAndRefusesZeroTime) {
  EXPECT_EQ(computeRate(1000, 3), 333333);  // 333333.33 truncated
  EXPECT_EQ(computeRate(102400, 100), 1024000);
  EXPECT_EQ(computeRate(0, 100), 0);
  // A zero or negative time gives no rate rather than a division.
  EXPECT_EQ(computeRate(3000, 0), std::nullopt);
  EXPECT_EQ(computeRate(3000, -5), std::nullopt);
  // 2e9 bytes in 1 ms would be 2e12 byte/s; the result is held at the int32 maximum instead of
  // wrapping.
  EXPECT_EQ(computeRate(2000000000, 1), std::numeric_limits<std::int32_t>::max());
}

// value is formatted with decimals places and point as the separator; text is the exact expected
// result.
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

// For example 1234.05 is stored as 1234.0499...; rounding to 15 significant digits first gives
// 1234.05, and half away from zero then gives 1234.1, where rounding the stored double directly
// would give 1234.0.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatFixed,
    ::testing::Values(
        // Stored just under the half (1234.0499999...), 1234.05 at 15 digits.
        FixedCase{"Kbps1234p05", 1234.05, 1, ".", "1234.1"}, FixedCase{"Mbps1p2055", 1.2055, 3, ".", "1.206"},
        FixedCase{"NegativeHalf", -1234.05, 1, ".", "-1234.1"}, FixedCase{"ExactHalf", 1234.25, 1, ".", "1234.3"},
        FixedCase{"CarryIntoANewDigit", 9.9996, 3, ".", "10.000"}, FixedCase{"SmallRoundsUp", 0.05, 1, ".", "0.1"},
        FixedCase{"NegativeRoundsToZeroWithoutSign", -0.04, 1, ".", "0.0"}, FixedCase{"Zero", 0.0, 1, ".", "0.0"},
        FixedCase{"BeyondFifteenDigitsAreZeros", 1e20, 1, ".", "100000000000000000000.0"},
        FixedCase{"ManyDigits", 0.123456789012345678, 3, ".", "0.123"},
        FixedCase{"GivenPoint", 1234.54, 1, ",", "1234,5"}, FixedCase{"Whole", 1234567.0, 3, ".", "1234567.000"}),
    [](const auto& info) { return std::string(info.param.name); });

// A strictly greater rate returns true; spaces around the text and an exponent are accepted, so "
// 1e3 " reads as 1000 and 1000.5 beats it, while -1 does not beat -0.5.
TEST(FasterThanStored, ReadsNumbersAndRaisesOnOthers) {
  EXPECT_TRUE(fasterThanStored(0.1, QStringLiteral("0")));
  EXPECT_TRUE(fasterThanStored(1000.5, QStringLiteral(" 1e3 ")));
  EXPECT_FALSE(fasterThanStored(-1, QStringLiteral("-0.5")));
  // A thousands separator, a unit suffix, a lone point and an empty text must all raise, never
  // read as a partial number.
  for (const QString& bad :
       {QString(), QStringLiteral("abc"), QStringLiteral("1,234.5"), QStringLiteral("12kbps"), QStringLiteral(".")}) {
    try {
      fasterThanStored(1, bad);
      ADD_FAILURE() << "no error for '" << bad.toStdString() << "'";
    } catch (const PlatformError& e) {
      // The message quotes the rejected text as given, and the error kind is checked separately
      // from the message.
      EXPECT_EQ(e.message(), QStringLiteral("'%1' は正しい浮動小数点数値ではありません").arg(bad));
      EXPECT_EQ(e.kind(), QStringLiteral("EConvertError"));
    }
  }
}

}  // namespace
}  // namespace qv
