// The probe's reading of a line, the sizes fitted to it, and the interval of an estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "measure/estimate.h"
#include "measure/fitsizes.h"
#include "measure/interval.h"

namespace {

using qv::Timeline;

// A line of `rate` byte/s reached by doubling every `rttMs` from `first` bytes per round trip,
// sampled every millisecond for `ms`.
Timeline slowStart(double rate, double rttMs, double first, int ms) {
  Timeline tl;
  double bytes = 0;
  double perRtt = first;
  double t = 0;
  for (int i = 1; i <= ms; ++i) {
    const double inRtt = std::min(perRtt / rttMs, rate / 1000);
    bytes += inRtt;
    t += 1;
    if (std::fmod(t, rttMs) < 1) perRtt *= 2;
    tl.emplace_back(static_cast<std::int64_t>(i) * 1'000'000, static_cast<std::int64_t>(bytes));
  }
  return tl;
}

TEST(Probe, FindsTheSettledRateAndTheRamp) {
  // 25 MB/s after slow start from 14480 bytes per 40 ms round trip.
  const auto f = qv::analyseProbe(slowStart(25e6, 40, 14480, 1000));
  ASSERT_TRUE(f);
  EXPECT_NEAR(f->bytesPerSec, 25e6, 25e6 * 0.01);
  EXPECT_TRUE(f->settled);
  // 14480 * 2^k per round trip reaches 1 MB per 40 ms after 7 doublings: 280 ms, about 1.8 MB.
  EXPECT_GT(f->rampMs, 200);
  EXPECT_LT(f->rampMs, 320);
  EXPECT_GT(f->rampLossMs, 150);
  // A line without a ramp has none.
  const auto flat = qv::analyseProbe(slowStart(1e6, 40, 1e6 * 0.04, 1000));
  ASSERT_TRUE(flat);
  EXPECT_LT(flat->rampMs, 60);
  EXPECT_FALSE(qv::analyseProbe({{0, 10}, {1000, 20}}));
}

TEST(Probe, SizesEndPastTheRampAndStayWithinFileAndBudget) {
  qv::ProbeFigures f{25e6, 2'000'000, 280, 200, true};
  qv::SizeRule rule;
  rule.budgetBytes = std::int64_t{1} << 30;
  auto plan = qv::fitSizes(f, 40, rule);
  EXPECT_GE(plan.small, 2 * f.rampBytes);
  EXPECT_GE(plan.small, 25e6 * 3 * 0.24);     // three times ttfb plus ramp loss at the rate
  EXPECT_GE(plan.large, 50'000'000);          // two seconds
  EXPECT_LE(4 * plan.small, 3 * plan.large);  // the size test's ratio
  EXPECT_FALSE(plan.limitedByBudget);
  EXPECT_FALSE(plan.limitedByFile);

  rule.fileSize = 40'000'000;
  plan = qv::fitSizes(f, 40, rule);
  EXPECT_EQ(plan.large, 40'000'000);
  EXPECT_LE(3 * plan.small, plan.large);
  EXPECT_TRUE(plan.limitedByFile);

  rule.fileSize = -1;
  rule.budgetBytes = 100'000'000;
  plan = qv::fitSizes(f, 40, rule);
  EXPECT_TRUE(plan.limitedByBudget);
  EXPECT_LE(rule.rounds * (plan.large + plan.small + 2 * rule.headReserve), rule.budgetBytes);

  // A slow line still gets sizes the verdicts accept.
  rule.budgetBytes = std::int64_t{1} << 30;
  plan = qv::fitSizes({10000, 0, 0, 0, true}, 5, rule);
  EXPECT_GE(plan.large, 900000);
  EXPECT_GE(plan.small, 100000);
}

TEST(Probe, StopsOnceTheRateHoldsAndNotInsideARecovery) {
  constexpr std::int64_t kMin = 1'000'000'000, kMax = 3'000'000'000;
  // Settled after 280 ms of slow start: done at the minimum (the first arrival is at 1 ms).
  EXPECT_FALSE(qv::probeMayStop(slowStart(25e6, 40, 14480, 1000), kMin, kMax));
  EXPECT_TRUE(qv::probeMayStop(slowStart(25e6, 40, 14480, 1001), kMin, kMax));
  // A loss recovery from 600 ms to 900 ms at a fifth of the rate: the last two quarters of the first
  // second disagree, so the probe goes on until they agree again.
  Timeline stalled;
  double bytes = 0;
  bool stoppedEarly = false;
  std::int64_t stoppedAt = 0;
  for (int ms = 1; ms <= 3000 && stoppedAt == 0; ++ms) {
    bytes += (ms > 600 && ms <= 900 ? 5e6 : 25e6) / 1000;
    stalled.emplace_back(ms * 1'000'000LL, static_cast<std::int64_t>(bytes));
    if (qv::probeMayStop(stalled, kMin, kMax)) {
      stoppedAt = ms;
      stoppedEarly = ms < 1100;
    }
  }
  EXPECT_FALSE(stoppedEarly);
  EXPECT_GT(stoppedAt, 1100);
  EXPECT_LT(stoppedAt, 3000);
  // A rate that never holds steady: cut at the maximum.
  Timeline ramp;
  for (int ms = 0; ms <= 3000; ++ms) ramp.emplace_back(ms * 1'000'000LL, static_cast<std::int64_t>(ms) * ms);
  EXPECT_FALSE(qv::probeMayStop(Timeline(ramp.begin(), ramp.end() - 1), kMin, kMax));
  EXPECT_TRUE(qv::probeMayStop(ramp, kMin, kMax));
}

TEST(Probe, TellsADownloadThatEndedInsideItsRamp) {
  EXPECT_EQ(qv::endedBeforeSettled(slowStart(25e6, 40, 14480, 180), 25e6), true);
  EXPECT_EQ(qv::endedBeforeSettled(slowStart(25e6, 40, 14480, 900), 25e6), false);
  EXPECT_EQ(qv::endedBeforeSettled({{5, 100}}, 25e6), std::nullopt);
  // An upload's acknowledgements in a few coarse steps: two in the second half cannot tell.
  const Timeline acks = {{5'000'000, 327627}, {20'000'000, 521367}, {205'000'000, 780641}, {296'000'000, 1039915}};
  EXPECT_EQ(qv::endedBeforeSettled(acks, 2e6), std::nullopt);
}

// `burst` bytes within the first 2 ms, then `rate` byte/s, sampled every millisecond for `ms`.
Timeline burstThenPaced(double burst, double rate, int ms) {
  Timeline tl;
  for (int i = 1; i <= ms; ++i) {
    const double bytes = std::min(burst, burst * i / 2) + (i > 2 ? rate * (i - 2) / 1000 : 0);
    tl.emplace_back(i * 1'000'000LL, static_cast<std::int64_t>(bytes));
  }
  return tl;
}

TEST(Probe, SeesABurstAboveTheRateAndSizesPastIt) {
  // 4 MiB at once, then 4 MiB/s: the figure is the sustained rate and the small download holds
  // twice the burst, so both sizes carry it alike.
  const auto f = qv::analyseProbe(burstThenPaced(4 << 20, 4 << 20, 1000));
  ASSERT_TRUE(f);
  EXPECT_NEAR(f->bytesPerSec, 4 << 20, (4 << 20) * 0.01);
  EXPECT_TRUE(f->settled);
  EXPECT_NEAR(static_cast<double>(f->burstBytes), 4 << 20, 0.1 * (4 << 20));
  EXPECT_GT(f->burstBytesPerSec, 10.0 * (4 << 20));
  qv::SizeRule rule;
  rule.budgetBytes = std::int64_t{1} << 30;
  const auto plan = qv::fitSizes(*f, 1, rule);
  EXPECT_GE(plan.small, 2 * f->burstBytes);
  EXPECT_GE(plan.large - plan.small, 2 * (4 << 20) * 0.99);
  // Slow start is a ramp from below, not a burst.
  EXPECT_EQ(qv::analyseProbe(slowStart(25e6, 40, 14480, 1000))->burstBytes, 0);
}

TEST(Probe, AServerPacingInStepsGetsWholeStepsAndNoBurst) {
  // 200 KiB every 100 ms, each step read in four pieces: its first step is its pace, not a burst.
  Timeline tl;
  for (int step = 0; step < 11; ++step) {
    for (int piece = 1; piece <= 4; ++piece)
      tl.emplace_back(step * 100'000'000LL + piece * 100'000, (step * 4 + piece) * 51200LL);
  }
  const auto f = qv::analyseProbe(tl);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->stepBytes, 204800);
  EXPECT_EQ(f->burstBytes, 0);
  qv::SizeRule rule;
  rule.budgetBytes = std::int64_t{1} << 30;
  const auto plan = qv::fitSizes(*f, 1, rule);
  EXPECT_EQ(plan.small % 204800, 0);
  EXPECT_EQ(plan.large % 204800, 0);
  // A stream has no steps.
  EXPECT_EQ(qv::analyseProbe(slowStart(25e6, 40, 14480, 1000))->stepBytes, 0);
}

TEST(Probe, AnUnsteadyLineGetsASmallDownloadWellPastSlowStart) {
  qv::SizeRule rule;
  rule.budgetBytes = std::int64_t{1} << 30;
  qv::ProbeFigures f{1e6, 0, 0, 0, false, 0, 0, true};
  EXPECT_GE(qv::fitSizes(f, 40, rule).small, 2e6);
  f.unsteady = false;
  EXPECT_LT(qv::fitSizes(f, 40, rule).small, 2e6);
}

struct BoundCase {
  double rate;
  bool unsteady;
  std::int64_t rampBytes;
  bool limited;
  double roundS;  // the longest a round may take
};
class TimeBound : public testing::TestWithParam<BoundCase> {};

// A round's two transfers take at most six seconds at the rate (three times --seconds), but the
// small keeps twice the ramp or the burst, the large two seconds more, and both the verdicts'
// least sizes and ratio.
TEST_P(TimeBound, ARoundTakesAtMostItsBoundAtAnyRate) {
  const BoundCase& c = GetParam();
  qv::SizeRule rule;
  rule.budgetBytes = std::int64_t{1} << 40;
  rule.roundSeconds = 6;
  qv::ProbeFigures f{c.rate, c.rampBytes, 0, 0, true};
  f.unsteady = c.unsteady;
  const auto plan = qv::fitSizes(f, 20, rule);
  EXPECT_EQ(plan.limitedByTime, c.limited);
  EXPECT_LE(static_cast<double>(plan.large + plan.small) / c.rate, c.roundS) << plan.large << " " << plan.small;
  EXPECT_GE(plan.large, 900000);
  EXPECT_GE(plan.small, std::max<std::int64_t>(100000, 2 * c.rampBytes));
  EXPECT_LT(4 * plan.small, 3 * plan.large);
  EXPECT_GE(static_cast<double>(plan.large - plan.small), 2 * c.rate * 0.999);
  EXPECT_EQ(plan.wantedLarge, plan.large);
  rule.roundSeconds = 0;
  EXPECT_FALSE(qv::fitSizes(f, 20, rule).limitedByTime);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, TimeBound,
    testing::Values(BoundCase{1e8, false, 0, false, 6}, BoundCase{2.5e5, false, 0, false, 6},
                    // A swinging line: two seconds of small and three times that large, cut to six.
                    BoundCase{2.5e5, true, 0, true, 6.0001}, BoundCase{1e8, true, 0, true, 6.0001},
                    // A ramp of a second and a half: the large's margin gives way; twice the ramp
                    // stays in the small and two seconds more in the large.
                    BoundCase{1e8, false, 150'000'000, true, 8.0001},
                    BoundCase{1e8, false, 400'000'000, true, 8 + 8 * 4.0 / 3 + 0.0001},
                    // Under the verdicts' least sizes' rate: they stand.
                    BoundCase{5e4, true, 0, true, 20.0001}));

TEST(Stall, AGapBeyondThePaceIsNamedAndAMachinesShortStopsAreNot) {
  // 4 s at 4 MB/s in 1 ms arrivals; `gaps` are (at ms, length ms) with no arrival.
  const auto line = [](std::vector<std::pair<int, int>> gaps) {
    Timeline tl;
    std::int64_t bytes = 0;
    std::int64_t t = 0;
    for (int ms = 1; ms <= 4000; ++ms) {
      t += 1'000'000;
      for (const auto& [at, len] : gaps) {
        if (ms == at) t += len * 1'000'000LL;
      }
      bytes += 4000;
      tl.emplace_back(t, bytes);
    }
    return tl;
  };
  const auto stall = qv::findStall(line({{1500, 1000}}), 4e6);
  ASSERT_TRUE(stall);
  EXPECT_NEAR(stall->gapMs, 1000, 2);
  EXPECT_NEAR(stall->atMs, 1499, 2);
  EXPECT_FALSE(qv::findStall(line({{500, 80}, {1500, 60}, {2500, 80}, {3500, 150}}), 4e6));
  EXPECT_FALSE(qv::findStall(line({}), 4e6));
  EXPECT_FALSE(qv::findStall({{0, 10}}, 4e6));
}

// A transfer whose rate runs through `segments` (milliseconds at byte/s), an arrival every
// millisecond.
Timeline profile(std::vector<std::pair<int, double>> segments) {
  Timeline tl;
  double bytes = 0;
  int ms = 0;
  for (const auto& [length, rate] : segments) {
    for (int i = 0; i < length; ++i) {
      bytes += rate / 1000;
      tl.emplace_back(++ms * 1'000'000LL, static_cast<std::int64_t>(bytes));
    }
  }
  return tl;
}

struct SlowCase {
  const char* name;
  Timeline timeline;
  double lostMs;  // 0: no stall
  double atMs;
};
class Slowdown : public testing::TestWithParam<SlowCase> {};

TEST_P(Slowdown, AStretchFarBelowTheTransfersOwnPaceIsAStall) {
  const SlowCase& c = GetParam();
  // The probe's pace is the transfer's: only the slowdown can tell.
  const auto stall = qv::findStall(c.timeline, 4e6);
  if (c.lostMs == 0) {
    EXPECT_FALSE(stall) << stall->atMs << " " << stall->gapMs;
    return;
  }
  ASSERT_TRUE(stall);
  EXPECT_NEAR(stall->gapMs, c.lostMs, 0.05 * c.lostMs);
  EXPECT_NEAR(stall->atMs, c.atMs, 260);
}

INSTANTIATE_TEST_SUITE_P(Lines, Slowdown,
                         testing::Values(
                             // A trickle (1 % of the pace) for a second: bytes every millisecond, so no gap shows it.
                             SlowCase{"trickle", profile({{1500, 4e6}, {1000, 4e4}, {1500, 4e6}}), 990, 1500},
                             SlowCase{"fifth", profile({{1500, 4e6}, {500, 8e5}, {2000, 4e6}}), 400, 1500},
                             // Half the pace for a second is a line's swing; so is a short dip.
                             SlowCase{"half", profile({{1500, 4e6}, {1000, 2e6}, {1500, 4e6}}), 0, 0},
                             SlowCase{"short dip", profile({{1500, 4e6}, {100, 4e4}, {2400, 4e6}}), 0, 0},
                             // Slow start is a ramp: it starts far below the pace.
                             SlowCase{"slow start", slowStart(4e6, 100, 14480, 4000), 0, 0}),
                         [](const testing::TestParamInfo<SlowCase>& i) {
                           std::string n = i.param.name;
                           std::replace(n.begin(), n.end(), ' ', '_');
                           return n;
                         });

TEST(Slowdown, AStepPacedServerAndAShortTransferAreNotStalled) {
  // 200 KiB every 100 ms for 3 s.
  Timeline steps;
  for (int step = 0; step < 30; ++step) steps.emplace_back(step * 100'000'000LL + 100'000, (step + 1) * 204800LL);
  EXPECT_FALSE(qv::findSlowdown(steps));
  // Under two windows: nothing to compare with.
  EXPECT_FALSE(qv::findSlowdown(profile({{200, 4e6}, {200, 4e4}, {50, 4e6}})));
}

struct BurstCase {
  const char* name;
  Timeline timeline;
  double burstBytes;  // 0: none
};
class BurstOrRamp : public testing::TestWithParam<BurstCase> {};

TEST_P(BurstOrRamp, ABurstOnlyWhenTheRateFallsToTheSustainedOne) {
  const BurstCase& c = GetParam();
  const auto f = qv::analyseProbe(c.timeline);
  ASSERT_TRUE(f);
  EXPECT_NEAR(f->bytesPerSec, 4e6, 0.05 * 4e6);
  if (c.burstBytes == 0) {
    EXPECT_EQ(f->burstBytes, 0) << f->burstBytesPerSec;
    return;
  }
  EXPECT_NEAR(static_cast<double>(f->burstBytes), c.burstBytes, 0.15 * c.burstBytes);
  EXPECT_GT(f->burstBytesPerSec, 1.2 * 4e6);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BurstOrRamp,
    testing::Values(
        // A bucket of 2 MB at 12 MB/s, then the line's 4 MB/s.
        BurstCase{"bucket", profile({{167, 12e6}, {1833, 4e6}}), 2e6},
        // Slow start up to the bucket's rate, then the fall.
        BurstCase{"slow start into a bucket", profile({{50, 1e6}, {50, 4e6}, {150, 12e6}, {1750, 4e6}}), 2.1e6},
        // Slow start that rises to the rate.
        BurstCase{"slow start", profile({{100, 5e5}, {100, 1e6}, {100, 2e6}, {1700, 4e6}}), 0},
        // Slow start overshoots the sustained rate until a loss cuts it, and climbs back.
        BurstCase{"cut by a loss", profile({{100, 2e6}, {300, 12e6}, {200, 2e6}, {200, 3.2e6}, {1200, 4e6}}), 0}),
    [](const testing::TestParamInfo<BurstCase>& i) {
      std::string n = i.param.name;
      std::replace(n.begin(), n.end(), ' ', '_');
      return n;
    });

TEST(Interval, FromTheFitOfReceiveTimeOnSize) {
  qv::MeasurementTable t(5);
  t.Bytes[0] = 10'000'000;
  t.Bytes[1] = 1'000'000;
  const long double large[] = {1010, 990, 1005, 995, 1000};
  const long double small[] = {110, 90, 105, 95, 100};
  for (int r = 0; r < 5; ++r) {
    t.ReceiveMs[0][r] = large[r];
    t.ReceiveMs[1][r] = small[r];
  }
  const auto iv = qv::fitInterval(t);
  ASSERT_TRUE(iv);
  const double estimate = qv::computeLineSpeed(t)->kbps;
  // Residual sum of squares 500 over 8 degrees of freedom; slope 900 ms over 9e6 bytes.
  const double se = std::sqrt(500.0 / 8 / (5 * 9e6 * 9e6 / 2));
  const double slope = 900.0 / 9e6;
  EXPECT_NEAR(iv->lowKbps, 1000 / (slope + 2.306 * se) * 8 / 1024, 0.01);
  EXPECT_NEAR(iv->highKbps, 1000 / (slope - 2.306 * se) * 8 / 1024, 0.01);
  EXPECT_LT(iv->lowKbps, estimate);
  EXPECT_GT(iv->highKbps, estimate);
  EXPECT_NEAR(iv->halfWidthPercent, (iv->highKbps - estimate) / estimate * 100, 1e-9);

  // Noise as large as the difference: no upper bound.
  for (int r = 0; r < 5; ++r) t.ReceiveMs[0][r] = r % 2 ? 2000 : 0;
  t.ReceiveMs[0][4] = 500;
  const auto wide = qv::fitInterval(t);
  ASSERT_TRUE(wide);
  EXPECT_TRUE(std::isinf(wide->highKbps));
  EXPECT_FALSE(qv::fitInterval(qv::MeasurementTable(1)));
}

}  // namespace
