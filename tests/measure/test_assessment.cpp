// The rules that judge a finished run beyond the window's verdicts, each at its threshold, and the
// plan of a run over one URL.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "measure/assessment.h"
#include "measure/latencyfigures.h"
#include "measure/oneurlplan.h"

namespace {

using qv::Finding;
using K = Finding::Kind;

// A steady transfer at `rate` byte/s for `ms`, an arrival every 10 ms.
qv::Timeline steady(double rate, int ms) {
  qv::Timeline tl;
  for (int t = 0; t <= ms; t += 10)
    tl.emplace_back(std::int64_t{t} * 1'000'000, static_cast<std::int64_t>(rate * t / 1000));
  return tl;
}

qv::TransferFacts transfer(int url, long double receiveMs, double ttfbMs = -1,
                           std::optional<qv::Stall> stall = std::nullopt, bool repeated = false) {
  qv::TransferFacts t;
  t.url = url;
  t.receiveMs = receiveMs;
  t.ttfbMs = ttfbMs;
  t.stall = stall;
  t.repeated = repeated;
  return t;
}

std::vector<K> kinds(const qv::Assessment& a) {
  std::vector<K> out;
  for (const Finding& f : a.findings) out.push_back(f.kind);
  return out;
}

std::string heldBy(const qv::Assessment& a) {
  return a.heldBackBy ? qv::warningCode(a.findings[*a.heldBackBy].kind) : "";
}

// A run that finished and was accepted at `bytesPerSec`, with nothing else to say.
qv::RunFacts accepted(double bytesPerSec) {
  qv::RunFacts f;
  f.complete = true;
  f.accepted = true;
  f.estimateKbps = bytesPerSec / 128;
  return f;
}

struct LargeShortCase {
  double meanMs;
  bool oneUrl;
  bool accepted;
  bool warned;
  bool held;
};
class LargeShort : public testing::TestWithParam<LargeShortCase> {};

TEST_P(LargeShort, WarnsUnderOneSecondAndHoldsBackUnderAQuarterOverOneUrl) {
  const LargeShortCase& c = GetParam();
  qv::RunFacts f = accepted(1e6);
  f.accepted = c.accepted;
  f.oneUrl = c.oneUrl;
  // Two counted large transfers around the mean, a repeated one far off that must not count.
  f.transfers = {transfer(1, c.meanMs - 50), transfer(2, 10), transfer(1, 1, -1, std::nullopt, true),
                 transfer(1, c.meanMs + 50)};
  const qv::Assessment a = qv::assessRun(f);
  EXPECT_EQ(kinds(a), c.warned ? std::vector<K>{K::LargeShort} : std::vector<K>{});
  EXPECT_EQ(heldBy(a), c.held ? "large_short" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, LargeShort,
    testing::Values(LargeShortCase{999.5, true, true, true, false}, LargeShortCase{1000, true, true, false, false},
                    LargeShortCase{1000.5, true, true, false, false}, LargeShortCase{249.5, true, true, true, true},
                    LargeShortCase{250, true, true, true, false}, LargeShortCase{250.5, true, true, true, false},
                    // Two files are the user's to choose; a marked run stays marked.
                    LargeShortCase{100, false, true, true, false}, LargeShortCase{100, true, false, true, false}));

// The large transfers sustained 900000 byte/s in their second halves; the estimate varies.
struct SustainedCase {
  double estimate;
  std::vector<K> found;
  std::string held;
};
class Sustained : public testing::TestWithParam<SustainedCase> {};

TEST_P(Sustained, BurstAboveThreePercentAndUnsteadyBeyondATenth) {
  const SustainedCase& c = GetParam();
  qv::RunFacts f = accepted(c.estimate);
  f.largeTimelines = {steady(900000, 1000), steady(900000, 2000), steady(900000, 1500)};
  ASSERT_EQ(qv::secondHalfRate(f.largeTimelines[0]), 900000.0);
  const qv::Assessment a = qv::assessRun(f);
  EXPECT_EQ(kinds(a), c.found);
  EXPECT_EQ(heldBy(a), c.held);
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, Sustained,
    testing::Values(SustainedCase{1.03 * 900000 * (1 - 1e-9), {}, ""}, SustainedCase{1.03 * 900000, {}, ""},
                    SustainedCase{1.03 * 900000 * (1 + 1e-9), {K::BurstAboveSustained}, "burst"},
                    // 900000 is a tenth below 1000000.
                    SustainedCase{999999, {K::BurstAboveSustained}, "burst"},
                    SustainedCase{1000000, {K::BurstAboveSustained}, "burst"},
                    SustainedCase{1000001, {K::BurstAboveSustained, K::SecondHalvesDiffer}, "burst"},
                    // Below: 900000 is a tenth above 818181.8.
                    SustainedCase{818182, {}, ""}, SustainedCase{818181, {K::SecondHalvesDiffer}, "line_unsteady"}));

TEST(Sustained, FiguresAndWhereTheRuleDoesNotApply) {
  qv::RunFacts f = accepted(990000);
  f.largeTimelines = {steady(900000, 1000)};
  qv::Assessment a = qv::assessRun(f);
  ASSERT_EQ(kinds(a), std::vector<K>{K::BurstAboveSustained});
  EXPECT_NEAR(a.findings[0].percent, 10, 1e-9);
  EXPECT_EQ(a.findings[0].bytesPerSec, 900000);

  f.estimateKbps = 2e6 / 128;
  a = qv::assessRun(f);
  ASSERT_EQ(kinds(a), (std::vector<K>{K::BurstAboveSustained, K::SecondHalvesDiffer}));
  EXPECT_EQ(a.findings[1].bytesPerSec, 900000);
  EXPECT_EQ(a.findings[1].estimateBytesPerSec, 2e6);

  // An upload's acknowledged bytes, and a run without an estimate, are not judged so.
  f.upload = true;
  EXPECT_TRUE(qv::assessRun(f).findings.empty());
  f.upload = false;
  f.complete = false;
  EXPECT_TRUE(qv::assessRun(f).findings.empty());
}

struct IntervalCase {
  double roundKbps;
  double halfWidthPercent;
  std::vector<K> found;
  std::string held;
};
class IntervalRules : public testing::TestWithParam<IntervalCase> {};

TEST_P(IntervalRules, RoundsOutsideTheIntervalAndAWideInterval) {
  const IntervalCase& c = GetParam();
  qv::RunFacts f = accepted(1000 * 128);
  f.interval = qv::SpeedInterval{.lowKbps = 900, .highKbps = 1100, .halfWidthPercent = c.halfWidthPercent};
  f.roundKbps = c.roundKbps;
  const qv::Assessment a = qv::assessRun(f);
  EXPECT_EQ(kinds(a), c.found);
  EXPECT_EQ(heldBy(a), c.held);
  if (!c.found.empty() && c.found[0] == K::RoundsDisagree) {
    EXPECT_EQ(a.findings[0].bytesPerSec, c.roundKbps * 128);
  }
  if (!c.found.empty() && c.found.back() == K::IntervalWide) {
    EXPECT_EQ(a.findings.back().percent, c.halfWidthPercent);
  }
  ASSERT_TRUE(a.interval);
  EXPECT_EQ(a.interval->lowKbps, 900);
  // A run the verdicts marked stays as it was.
  f.accepted = false;
  EXPECT_EQ(heldBy(qv::assessRun(f)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, IntervalRules,
    testing::Values(IntervalCase{899.9, 1, {K::RoundsDisagree}, "line_unsteady"}, IntervalCase{900, 1, {}, ""},
                    IntervalCase{1100, 1, {}, ""}, IntervalCase{1100.1, 1, {K::RoundsDisagree}, "line_unsteady"},
                    IntervalCase{1000, 5, {}, ""}, IntervalCase{1000, 5.001, {K::IntervalWide}, ""},
                    IntervalCase{1000, 10, {K::IntervalWide}, ""},
                    // Beyond ±10 % the figure is not accepted, whatever else the run shows.
                    IntervalCase{1000, 10.001, {K::IntervalWide}, "interval_wide"},
                    IntervalCase{1000, 20, {K::IntervalWide}, "interval_wide"},
                    IntervalCase{1000, std::numeric_limits<double>::infinity(), {K::IntervalWide}, "interval_wide"},
                    IntervalCase{1200, 9, {K::RoundsDisagree, K::IntervalWide}, "line_unsteady"},
                    IntervalCase{1200, 20, {K::RoundsDisagree, K::IntervalWide}, "line_unsteady"}));

TEST(IntervalRules, NoIntervalWithoutAnEstimate) {
  qv::RunFacts f = accepted(1000 * 128);
  f.complete = false;
  f.interval = qv::SpeedInterval{.lowKbps = 900, .highKbps = 1100, .halfWidthPercent = 50};
  f.roundKbps = 2000;
  const qv::Assessment a = qv::assessRun(f);
  EXPECT_FALSE(a.interval);
  EXPECT_TRUE(a.findings.empty());
}

struct ProbeBurstCase {
  std::int64_t smallBytes;
  bool complete;
  std::vector<K> found;
  std::string held;
};
class ProbeBurst : public testing::TestWithParam<ProbeBurstCase> {};

TEST_P(ProbeBurst, TooHighWhileTheSmallFileHoldsLessThanTwiceTheBurst) {
  const ProbeBurstCase& c = GetParam();
  qv::RunFacts f = accepted(1e6);
  f.complete = c.complete;
  f.smallBytes = c.smallBytes;
  f.smallSize = c.smallBytes;
  f.probe = qv::ProbeFigures{.bytesPerSec = 1e6, .burstBytes = 500000, .burstBytesPerSec = 4e6};
  const qv::Assessment a = qv::assessRun(f);
  EXPECT_EQ(kinds(a), c.found);
  EXPECT_EQ(heldBy(a), c.held);
  ASSERT_FALSE(a.findings.empty());
  EXPECT_EQ(a.findings[0].bytes, 500000);
  EXPECT_EQ(a.findings[0].bytesPerSec, 4e6);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, ProbeBurst,
                         testing::Values(ProbeBurstCase{999999, true, {K::BurstInsideSmall}, "burst"},
                                         ProbeBurstCase{1000000, true, {K::BurstBeforeRate}, ""},
                                         ProbeBurstCase{1000001, true, {K::BurstBeforeRate}, ""},
                                         ProbeBurstCase{999999, false, {K::BurstInsideSmall}, ""}));

TEST(ProbeBurst, WithoutAProbeTheBurstMostLargeTransfersShow) {
  // 2 MB at 40 MB/s, then 2 MB/s.
  qv::Timeline burst;
  for (int ms = 0; ms <= 2000; ms += 5) {
    const std::int64_t b = ms <= 50 ? std::int64_t{ms} * 40000 : 2'000'000 + std::int64_t{ms - 50} * 2000;
    burst.emplace_back(std::int64_t{ms} * 1'000'000, b);
  }
  qv::RunFacts f;
  f.smallBytes = 1'000'000;
  f.largeTimelines = {steady(2e6, 2000), burst, burst};
  const qv::Assessment a = qv::assessRun(f);
  ASSERT_EQ(kinds(a), std::vector<K>{K::BurstInsideSmall});
  EXPECT_GT(a.findings[0].bytes, 1'000'000);
  EXPECT_GT(a.findings[0].bytesPerSec, 1.2 * 2e6);
  // One transfer of three is no boost of the line's.
  f.largeTimelines = {burst, steady(2e6, 2000), steady(2e6, 2000)};
  EXPECT_TRUE(qv::assessRun(f).findings.empty());
  // Over one URL, a probe that saw none leaves it to the transfers too.
  f.probe = qv::ProbeFigures{.bytesPerSec = 2e6};
  f.largeTimelines = {burst, burst, steady(2e6, 2000)};
  EXPECT_EQ(kinds(qv::assessRun(f)), std::vector<K>{K::BurstInsideSmall});
}

TEST(SmallNotSettled, MostSmallTransfersOrTheProbeTellIt) {
  const double rate = 1e6;
  const qv::Timeline settled = steady(rate, 500);
  const qv::Timeline early = steady(rate / 2, 500);  // its second half well under the estimate
  struct Row {
    std::vector<qv::Timeline> small;
    std::int64_t rampBytes;  // 0: no probe
    bool warned;
  };
  const Row rows[] = {
      {{settled, early}, 0, false},
      {{early, settled, early}, 0, true},
      {{early}, 0, true},
      {{settled, settled, early}, 0, false},
      {{}, 1001, true},
      {{}, 1000, false},
  };
  for (const Row& row : rows) {
    qv::RunFacts f = accepted(rate);
    f.smallTimelines = row.small;
    f.smallSize = 1000;
    f.smallBytes = 1000;
    if (row.rampBytes) f.probe = qv::ProbeFigures{.bytesPerSec = rate, .rampBytes = row.rampBytes};
    EXPECT_EQ(kinds(qv::assessRun(f)), row.warned ? std::vector<K>{K::SmallNotSettled} : std::vector<K>{})
        << "small transfers " << row.small.size() << ", ramp " << row.rampBytes;
    f.complete = false;
    EXPECT_TRUE(qv::assessRun(f).findings.empty());
  }
}

TEST(Assessment, FindingsInTheOrderTheOutputsListThem) {
  qv::RunFacts f = accepted(1e6);
  f.oneUrl = true;
  f.transfers = {transfer(1, 100, 30), transfer(2, 10, 10, qv::Stall{5, 400}, true),
                 transfer(2, 10, 20, qv::Stall{5, 300})};
  f.rangesIgnored = f.fileShort = f.budgetLimited = f.probeUnsteady = true;
  f.wantedLarge = 123456;
  const qv::AddressBytes a{1}, b{2};
  f.addresses = {a, a, b, a};
  f.probe = qv::ProbeFigures{.bytesPerSec = 1e6, .burstBytes = 10, .burstBytesPerSec = 2e6};
  f.smallBytes = 5;
  const qv::Assessment r = qv::assessRun(f);
  ASSERT_EQ(kinds(r), (std::vector<K>{K::LargeShort, K::RangesIgnored, K::FileShort, K::BudgetLimited,
                                      K::AddressesDiffer, K::BurstInsideSmall, K::Stall, K::ProbeUnsteady}));
  std::vector<std::string> codes;
  for (const Finding& x : r.findings) codes.push_back(qv::warningCode(x.kind));
  EXPECT_EQ(codes, (std::vector<std::string>{"large_short", "ranges_ignored", "file_short", "budget_limited",
                                             "addresses_differ", "burst", "stall", "line_unsteady"}));
  // The first rule that holds back wins: large_short before the burst.
  EXPECT_EQ(heldBy(r), "large_short");
  EXPECT_EQ(r.findings[2].bytes, 123456);
  EXPECT_EQ(r.findings[4].index, 2u);
  const std::vector<Finding::StalledTransfer>& s = r.findings[6].stalls;
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].number, 2u);
  EXPECT_TRUE(s[0].repeated);
  EXPECT_EQ(s[1].number, 3u);
  EXPECT_EQ(s[1].gapMs, 300);
  EXPECT_EQ(r.latencyMs, 20);
}

TEST(Assessment, AQuietRun) {
  qv::RunFacts f = accepted(1e6);
  f.transfers = {transfer(1, 2000), transfer(2, 500)};
  const qv::AddressBytes a{7};
  f.addresses = {a, a};
  const qv::Assessment r = qv::assessRun(f);
  EXPECT_TRUE(r.findings.empty());
  EXPECT_FALSE(r.heldBackBy);
  EXPECT_FALSE(r.latencyMs);
}

TEST(Stall, AtTheProbesPaceWhereThereWasOne) {
  // 1 MB/s with 400 ms without a byte in the middle of 2 s: a stall at its own pace and at a
  // faster probe's, and also at the pace of a probe that saw a line so slow that 400 ms are under a
  // twentieth of the time the bytes needed at it: the transfer ran far below its own pace.
  qv::Timeline tl = steady(1e6, 800);
  for (int ms = 1200; ms <= 2000; ms += 10) tl.emplace_back(ms * 1'000'000LL, (ms - 400) * 1000LL);
  struct Row {
    std::optional<double> probeRate;
    std::optional<double> gapMs;
  };
  const Row rows[] = {{std::nullopt, 400}, {4e6, 400}, {1e5, 400}};
  for (const Row& r : rows) {
    std::optional<qv::ProbeFigures> probe;
    if (r.probeRate) probe = qv::ProbeFigures{.bytesPerSec = *r.probeRate};
    const auto stall = qv::transferStall(tl, probe);
    ASSERT_EQ(stall.has_value(), r.gapMs.has_value()) << r.probeRate.value_or(0);
    if (stall) {
      EXPECT_NEAR(stall->gapMs, *r.gapMs, 5);
    }
  }
  // A steady transfer at a slow probe's pace is none.
  EXPECT_FALSE(qv::transferStall(steady(1e6, 2000), qv::ProbeFigures{.bytesPerSec = 1e5}));
}

TEST(Severity, ExitDecisions) {
  using qv::RunSeverity;
  using qv::RunStop;
  struct Row {
    RunStop stop;
    bool logFailed;
    bool accepted;
    RunSeverity end;
  };
  const Row rows[] = {
      {RunStop::Finished, false, true, RunSeverity::Accepted},
      {RunStop::Finished, false, false, RunSeverity::Judged},
      {RunStop::Finished, true, true, RunSeverity::Error},
      {RunStop::Refused, false, true, RunSeverity::Error},
      {RunStop::Error, false, true, RunSeverity::Error},
      {RunStop::Interrupted, true, true, RunSeverity::Interrupted},
  };
  for (const Row& r : rows) EXPECT_EQ(qv::directionSeverity(r.stop, r.logFailed, r.accepted), r.end);
  const RunSeverity order[] = {RunSeverity::Accepted, RunSeverity::Judged, RunSeverity::Error,
                               RunSeverity::Interrupted};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_EQ(qv::worseSeverity(order[i], order[j]), order[std::max(i, j)]);
  }
}

TEST(Latency, FiguresAndBufferbloatAtAHundredMilliseconds) {
  const std::vector<double> idle{10, 30, 20};
  const std::vector<double> down{100, 300, 200, 400};
  qv::LatencyFigures l = qv::latencyFigures(idle, 2, &down, nullptr);
  EXPECT_EQ(l.idleMs, 20);
  EXPECT_EQ(l.jitterMs, 15);
  EXPECT_EQ(l.idleSamples, 3);
  EXPECT_EQ(l.probeLost, 2);
  EXPECT_EQ(l.loadedDownloadMs, 250);
  EXPECT_EQ(l.loadedDownloadP90Ms, 400);
  ASSERT_TRUE(l.downloadRpm);
  EXPECT_FALSE(l.loadedUploadMs);
  EXPECT_FALSE(l.uploadRpm);
  l = qv::latencyFigures({}, 0, nullptr, &down);
  EXPECT_TRUE(l.any());
  EXPECT_FALSE(l.loadedDownloadMs);
  EXPECT_EQ(l.loadedUploadMs, 250);
  EXPECT_FALSE(qv::latencyFigures({}, 0, nullptr, nullptr).any());

  struct Row {
    std::optional<double> idle;
    std::optional<double> loaded;
    bool bloat;
  };
  const Row rows[] = {
      {20, 119.9, false}, {20, 120, false}, {20, 120.1, true}, {std::nullopt, 500, false}, {20, std::nullopt, false}};
  for (const Row& r : rows) EXPECT_EQ(qv::bufferbloat(r.idle, r.loaded), r.bloat) << r.loaded.value_or(-1);
}

// A queue left from before (the previous run's load still draining) lifts the first probes at rest:
// they are left out of the latency and jitter at rest, and counted; a line's own jitter is not.
TEST(Latency, ProbesAtRestThatMetAQueueFromBefore) {
  struct Row {
    const char* name;
    std::vector<double> ms;
    int queued;
    double idleMs;
  };
  const Row rows[] = {
      {"at rest", {10, 11, 10, 12, 10, 11, 10, 10, 11, 10}, 0, 10},
      {"draining", {95, 70, 45, 22, 10, 11, 10, 12, 10, 11}, 4, 10.5},
      {"jittery", {40, 10, 35, 12, 38, 11, 30, 10, 36, 12}, 0, 21},
      {"one slow first", {30, 10, 11, 10, 12, 10, 11, 10, 10, 11}, 0, 10.5},
      {"too few", {90, 10, 10}, 0, 10},
  };
  for (const Row& r : rows) {
    const qv::LatencyFigures l = qv::latencyFigures(r.ms, 0, nullptr, nullptr);
    EXPECT_EQ(l.idleQueued, r.queued) << r.name;
    EXPECT_EQ(l.idleSamples, static_cast<int>(r.ms.size()) - r.queued) << r.name;
    EXPECT_EQ(l.idleMs, r.idleMs) << r.name;
  }
  EXPECT_TRUE(qv::nearRest(12, 8));
  EXPECT_FALSE(qv::nearRest(12.1, 8));
  EXPECT_TRUE(qv::nearRest(30, 20));
  EXPECT_FALSE(qv::nearRest(30.1, 20));
}

// The load's probes climb while the queue fills; the loaded latency is read once they level off.
TEST(Latency, LevelledOnceTheProbesStopClimbing) {
  struct Row {
    const char* name;
    std::vector<double> ms;
    std::optional<std::size_t> from;
  };
  const Row rows[] = {
      {"too few", {20, 20, 20, 20, 20, 20, 20, 20, 20}, std::nullopt},
      {"flat", {20, 20, 21, 20, 20, 20, 21, 20, 20, 20}, 0},
      {"climbing", {20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220, 240}, std::nullopt},
      {"filled", {20, 60, 120, 200, 300, 400, 410, 405, 400, 420, 410, 415, 400, 409, 412}, 5},
      {"within 10 %", {100, 100, 100, 100, 100, 110, 110, 110, 110, 110}, 0},
      {"above 10 %", {100, 100, 100, 100, 100, 111, 111, 111, 111, 111}, std::nullopt},
      {"2 ms on a short path", {1, 1, 1, 1, 1, 3, 3, 3, 3, 3}, 0},
      {"draining", {400, 400, 400, 400, 400, 100, 100, 100, 100, 100}, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(qv::levelledFrom(r.ms), r.from) << r.name;
}

TEST(OneUrlPlan, Budget) {
  EXPECT_EQ(qv::probeBytes(7), 0);
  EXPECT_EQ(qv::probeBytes(8), 1);
  EXPECT_EQ(qv::probeBytes(8LL * 64 * 1024 * 1024 + 8), 64 * 1024 * 1024);
  EXPECT_EQ(qv::bytesNeeded(5, 1000, 100), 5 * 1100 + 10 * 4096);

  const std::int64_t sizes[2] = {1000, 100};
  const int counted[2] = {4, 5};  // one large transfer to come: 1000 + 4096
  struct Row {
    int repeats;
    std::int64_t moved;
    bool may;
  };
  const Row rows[] = {{0, 10000 - 5096, true}, {0, 10000 - 5095, false}, {1, 0, true}, {2, 0, false}};
  for (const Row& r : rows) {
    EXPECT_EQ(qv::mayRepeat(r.repeats, r.moved, 5, sizes, counted, 10000), r.may) << r.repeats << " " << r.moved;
  }
}

TEST(OneUrlPlan, ProbeEndedShortOnlyWhenNothingExplainsIt) {
  struct Row {
    bool cut;
    std::int64_t bytes;
    bool clipped;
    bool ignored;
    bool endedShort;
  };
  const Row rows[] = {{false, 999, false, false, true},
                      {false, 1000, false, false, false},
                      {true, 999, false, false, false},
                      {false, 999, true, false, false},
                      {false, 999, false, true, false}};
  for (const Row& r : rows) {
    qv::ProbeRun p;
    p.timeline = steady(1e6, 1000);
    p.asked = 1000;
    p.bytes = r.bytes;
    p.ms = 1000;
    p.cut = r.cut;
    p.rangeClipped = r.clipped;
    p.rangeIgnored = r.ignored;
    EXPECT_EQ(qv::planFromProbe(p, 2, 5, 1LL << 30).endedShort, r.endedShort) << r.cut << r.bytes;
  }
}

TEST(OneUrlPlan, AnUnsteadyProbeFitsToItsMeanRate) {
  // Fast for its first half, slow for its second: the rate held at the slow one.
  qv::Timeline swing = steady(4e6, 1000);
  for (int ms = 10; ms <= 1000; ms += 10) swing.emplace_back((1000 + ms) * 1'000'000LL, 4'000'000 + ms * 1000LL);
  qv::ProbeRun p;
  p.timeline = swing;
  p.asked = 64 << 20;
  p.bytes = swing.back().second;
  p.ms = 2000;
  p.cut = true;
  p.moved = p.bytes + 300;
  p.fixedMs = 20;
  ASSERT_TRUE(qv::probeMayStop(swing, 1'000'000'000, 3'000'000'000));
  const qv::ProbePlan held = qv::planFromProbe(p, 2, 5, 1LL << 30);
  EXPECT_FALSE(held.unsteady);
  EXPECT_LT(held.figures.bytesPerSec, 1.5e6);

  // ... and one whose rate still climbs at its end (cut at its longest time): it never held.
  for (int ms = 10; ms <= 1000; ms += 10) {
    swing.emplace_back((2000 + ms) * 1'000'000LL, swing.back().second + ms * 100);
  }
  p.timeline = swing;
  p.bytes = swing.back().second;
  p.ms = 3000;
  ASSERT_FALSE(qv::probeMayStop(swing, 1'000'000'000, 4'000'000'000));
  const qv::ProbePlan plan = qv::planFromProbe(p, 2, 5, 1LL << 30);
  EXPECT_TRUE(plan.unsteady);
  EXPECT_EQ(plan.figures.bytesPerSec, qv::meanRate(swing));
  EXPECT_EQ(plan.figures.rampBytes, 0);
  EXPECT_EQ(plan.figures.burstBytes, 0);
  ASSERT_TRUE(plan.shown);
  EXPECT_TRUE(plan.shown->unsteady);
  // Sized for a swinging line, within the run's time bound: a round of six seconds at the mean
  // rate rather than eight (two of small, three times that large), and called lossy.
  EXPECT_TRUE(plan.sizes.limitedByTime);
  EXPECT_TRUE(plan.lossy);
  EXPECT_FALSE(held.lossy);
  EXPECT_NEAR(static_cast<double>(plan.sizes.large + plan.sizes.small) / plan.figures.bytesPerSec, 6, 0.01);
  EXPECT_GE(plan.sizes.small, 1.5 * plan.figures.bytesPerSec * 0.99);
  // ... and no longer holds twice the burst the fast first half looked like.
  EXPECT_GT(held.figures.burstBytes, 0);
  EXPECT_LT(plan.sizes.small, 2 * held.figures.burstBytes);
}

// The probe that stops because its rate held is the probe whose ramp is found: the plan and the fit
// read one meaning of steady, whatever the grouping of its arrivals. Acknowledgements of an upload
// that come in steps at uneven times (90 to 190 ms apart, as the local measuring server's did) held
// at 2 MB/s: the ramp is the first steps, not the whole probe.
TEST(OneUrlPlan, AProbeThatStoppedSteadyHasARampNotTheWholeProbe) {
  qv::Timeline acks = {{5'000'000, 327627}, {20'000'000, 521367}};
  const int gapsMs[] = {185, 91, 100, 189, 101, 91, 189, 100, 99, 191, 89, 100, 190, 100, 90, 199, 90, 100, 191};
  std::int64_t t = 20'000'000;
  for (const int gap : gapsMs) {
    t += gap * 1'000'000LL;
    acks.emplace_back(t, acks.back().second + 259274);
  }
  ASSERT_TRUE(qv::probeMayStop(acks, 1'000'000'000, 3'000'000'000));
  qv::ProbeRun p;
  p.timeline = acks;
  p.asked = 64 << 20;
  p.bytes = acks.back().second;
  p.ms = static_cast<double>(t - 5'000'000) / 1e6;
  p.cut = true;
  p.upload = true;
  p.moved = p.bytes;
  p.fixedMs = 1;
  const qv::ProbePlan plan = qv::planFromProbe(p, 2, 5, 1LL << 30);
  EXPECT_FALSE(plan.unsteady);
  ASSERT_TRUE(plan.shown);
  EXPECT_TRUE(plan.shown->settled);
  EXPECT_NEAR(plan.figures.bytesPerSec, 2e6, 0.05 * 2e6);
  EXPECT_LT(plan.figures.rampBytes, 1'000'000);
  // Sizes of a run of about the download's length: the difference two seconds at the rate.
  EXPECT_LT(plan.sizes.small, 1'500'000);
  EXPECT_LT(plan.sizes.large, 6'000'000);
}

}  // namespace
