// Working conditions on fixed samples: the responsiveness formula, the trimmed mean, stability,
// the connections the ramp adds and the confidence it ends with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "measure/workingconditions.h"

namespace {

using qv::Confidence;
using qv::ForeignProbe;
using qv::WorkingConditions;
using qv::WorkingParameters;

constexpr std::int64_t kSecondNs = 1'000'000'000;

std::vector<double> range(int from, int to) {
  std::vector<double> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

struct TrimRow {
  std::string name;
  std::vector<double> ms;
  double percent;
  std::optional<double> mean;
};
void PrintTo(const TrimRow& r, std::ostream* os) { *os << r.name; }

class TrimmedMean : public testing::TestWithParam<TrimRow> {};

TEST_P(TrimmedMean, DropsOnlyTheSlowest) {
  const auto got = qv::trimmedMeanAt(GetParam().ms, GetParam().percent);
  ASSERT_EQ(got.has_value(), GetParam().mean.has_value());
  if (got) EXPECT_DOUBLE_EQ(*got, *GetParam().mean);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TrimmedMean,
    testing::Values(TrimRow{"none", {}, 95, std::nullopt}, TrimRow{"one", {7}, 95, 7.0},
                    // 19 samples: a twentieth is under one, so all stay.
                    TrimRow{"nineteen", range(1, 19), 95, 10.0},
                    // 20: the slowest goes, whatever order they came in.
                    TrimRow{
                        "twenty", {20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 95, 10.0},
                    // 40 with two outliers: both go, the fast end is never trimmed.
                    TrimRow{"outliers",
                            [] {
                              auto v = std::vector<double>(38, 10.0);
                              v.push_back(3000);
                              v.push_back(5000);
                              v.front() = 1;
                              return v;
                            }(),
                            95, (37 * 10.0 + 1) / 38},
                    TrimRow{"ninety", range(1, 10), 90, 5.0}),
    [](const auto& info) { return info.param.name; });

struct StableRow {
  std::string name;
  std::vector<double> values;
  bool stable;
};
void PrintTo(const StableRow& r, std::ostream* os) { *os << r.name; }

class Stability : public testing::TestWithParam<StableRow> {};

TEST_P(Stability, WithinFivePercentOfTheLatest) {
  EXPECT_EQ(qv::stableSeries(GetParam().values, 4, 5), GetParam().stable);
}

INSTANTIATE_TEST_SUITE_P(Rows, Stability,
                         testing::Values(StableRow{"too_few", {100, 100, 100}, false},
                                         StableRow{"flat", {100, 100, 100, 100}, true},
                                         // Only the last four count.
                                         StableRow{"settled", {10, 50, 100, 100, 100, 100}, true},
                                         // sd of 90, 100, 100, 110 is 7.07: 5 % of 110 is 5.5.
                                         StableRow{"spread", {90, 100, 100, 110}, false},
                                         // sd of 96, 100, 100, 104 is 2.83, within 5 % of 104.
                                         StableRow{"near", {96, 100, 100, 104}, true},
                                         StableRow{"climbing", {25, 50, 75, 100}, false},
                                         StableRow{"zero", {0, 0, 0, 0}, false}),
                         [](const auto& info) { return info.param.name; });

struct FormulaRow {
  std::string name;
  std::vector<ForeignProbe> foreign;
  std::vector<double> self;
  std::optional<double> rpm, foreignRpm, loadedRpm;
};
void PrintTo(const FormulaRow& r, std::ostream* os) { *os << r.name; }

std::vector<ForeignProbe> probes(int n, double tcp, double tls, double http, int roundTrips = 1) {
  return std::vector<ForeignProbe>(static_cast<std::size_t>(n), ForeignProbe{tcp, tls, roundTrips, http, false});
}

class Formula : public testing::TestWithParam<FormulaRow> {};

TEST_P(Formula, AsTheDraftWeighsIt) {
  const auto r = qv::responsivenessOf(GetParam().foreign, GetParam().self);
  const auto same = [](const std::optional<double>& got, const std::optional<double>& want, const char* what) {
    ASSERT_EQ(got.has_value(), want.has_value()) << what;
    if (got) EXPECT_NEAR(*got, *want, 1e-9) << what;
  };
  same(r.rpm, GetParam().rpm, "rpm");
  same(r.foreignRpm, GetParam().foreignRpm, "foreign");
  same(r.loadedRpm, GetParam().loadedRpm, "loaded");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Formula,
    testing::Values(
        // TLS: 60000 / ((20 + 30 + 40) / 6 + 50 / 2) = 60000 / 40.
        FormulaRow{"tls", probes(10, 20, 30, 40), std::vector<double>(10, 50), 1500.0, 2000.0, 1200.0},
        // TLS 1.2 takes two round trips: 60 ms counts as 30.
        FormulaRow{"tls_two_round_trips", probes(10, 20, 60, 40, 2), std::vector<double>(10, 50), 1500.0, 2000.0,
                   1200.0},
        // TCP only: 60000 / ((20 + 40) / 4 + 50 / 2) = 60000 / 40.
        FormulaRow{"tcp_only", probes(10, 20, -1, 40), std::vector<double>(10, 50), 1500.0, 2000.0, 1200.0},
        // A lost probe weighs nothing; a slow one (3 s) counts with its time until the trim.
        FormulaRow{"lost_and_slow",
                   [] {
                     auto v = probes(3, 20, -1, 40);
                     v.push_back(ForeignProbe{.lost = true});
                     v.push_back(ForeignProbe{20, -1, 1, 3000, false});
                     return v;
                   }(),
                   {},
                   60000.0 / ((20 + (40 * 3 + 3000) / 4.0) / 2),
                   60000.0 / ((20 + (40 * 3 + 3000) / 4.0) / 2),
                   std::nullopt},
        // No self probes: the foreign figure alone.
        FormulaRow{"no_self", probes(4, 30, -1, 90), {}, 1000.0, 1000.0, std::nullopt},
        FormulaRow{"no_foreign", {}, {25}, std::nullopt, std::nullopt, 2400.0}),
    [](const auto& info) { return info.param.name; });

// A server that paces each connection at `perConnection` and caps their sum at `cap`; `allowed`
// connections at most (the extras refused). Feeds the engine one second a step.
struct Line {
  double perConnection;
  double cap;
  int allowed = 1000;
  double probeMs = 40;
};

struct Ramp {
  qv::WorkingResult result;
  int connectionsAsked = 0;
  int mostAdded = 0;
};

Ramp ramp(const Line& line, WorkingParameters p = {}, const std::function<bool(int)>& stopAt = {}) {
  WorkingConditions w(p);
  Ramp out;
  int connections = 1;
  for (int i = 0; i < 100 && w.stage() != WorkingConditions::Stage::Done; ++i) {
    if (stopAt && stopAt(i)) {
      w.stop();
      break;
    }
    const int live = std::min(connections, line.allowed);
    const double each = std::min(line.perConnection, line.cap / live);
    for (int k = 0; k < 10; ++k) w.addForeign(ForeignProbe{line.probeMs, -1, 1, line.probeMs, false});
    for (int k = 0; k < live; ++k) w.addSelf(line.probeMs);
    const int add =
        w.endInterval(std::vector<std::int64_t>(static_cast<std::size_t>(live), std::int64_t(each)), kSecondNs);
    out.mostAdded = std::max(out.mostAdded, add);
    if (add > 0 && connections + add > line.allowed) w.noMoreConnections();
    connections += add;
    out.connectionsAsked = connections;
  }
  out.result = w.result();
  return out;
}

TEST(WorkingConditions, AddsOneConnectionAnIntervalUntilGoodputHolds) {
  const Ramp r = ramp({.perConnection = 1e6, .cap = 4e6});
  EXPECT_EQ(r.mostAdded, 1);
  // 1, 2, 3, 4 MB/s, then 4 flat: the moving averages 2.5, 3.25, 3.75, 4, 4, 4 hold from the
  // ninth interval on.
  EXPECT_TRUE(r.result.goodputStable);
  EXPECT_EQ(r.result.connections, 9);
  EXPECT_NEAR(r.result.goodputBytesPerSec, 4e6, 4e6 * 0.03);
  EXPECT_LE(r.result.lowBytesPerSec, r.result.goodputBytesPerSec);
  EXPECT_GE(r.result.highBytesPerSec, r.result.goodputBytesPerSec);
  EXPECT_TRUE(r.result.responsivenessStable);
  EXPECT_EQ(r.result.confidence, Confidence::High);
  EXPECT_NEAR(*r.result.responsiveness.rpm, 60000.0 / 40, 1e-9);
}

TEST(WorkingConditions, MeasuresWithTheConnectionsAServerTakes) {
  const Ramp r = ramp({.perConnection = 1e6, .cap = 4e6, .allowed = 2});
  EXPECT_EQ(r.result.connections, 2);
  EXPECT_NEAR(r.result.goodputBytesPerSec, 2e6, 1);
  EXPECT_TRUE(r.result.goodputStable);
}

TEST(WorkingConditions, NeverMoreThanTheLimitOfConnections) {
  // Every connection adds goodput: the ramp stops at 16, and goodput holds there.
  WorkingParameters p;
  p.stageLimitMs = 30000;
  const Ramp r = ramp({.perConnection = 1e6, .cap = 1e12}, p);
  EXPECT_EQ(r.connectionsAsked, 16);
  EXPECT_EQ(r.result.connections, 16);
  EXPECT_NEAR(r.result.goodputBytesPerSec, 16e6, 16e6 * 0.03);
}

struct ConfidenceRow {
  std::string name;
  Line line;
  std::function<bool(int)> stopAt;
  Confidence confidence;
};
void PrintTo(const ConfidenceRow& r, std::ostream* os) { *os << r.name; }

class ConfidenceOf : public testing::TestWithParam<ConfidenceRow> {};

TEST_P(ConfidenceOf, Ramp) {
  EXPECT_EQ(ramp(GetParam().line, {}, GetParam().stopAt).result.confidence, GetParam().confidence);
}

INSTANTIATE_TEST_SUITE_P(Rows, ConfidenceOf,
                         testing::Values(ConfidenceRow{"both_stable", {1e6, 4e6}, {}, Confidence::High},
                                         // Goodput climbs past the stage's limit; the probes hold: one of two.
                                         ConfidenceRow{"goodput_never_held", {1e6, 1e12}, {}, Confidence::Medium},
                                         // The budget ran out on the way: low, whatever held.
                                         ConfidenceRow{
                                             "stopped", {1e6, 4e6}, [](int i) { return i == 9; }, Confidence::Low}),
                         [](const auto& info) { return info.param.name; });

TEST(WorkingConditions, ResponsivenessThatNeverHoldsIsNotStable) {
  WorkingConditions w;
  for (int i = 0; i < 40 && w.stage() != WorkingConditions::Stage::Done; ++i) {
    // Goodput flat from the start; probe times keep growing.
    const double ms = 20 + 20 * i;
    for (int k = 0; k < 10; ++k) w.addForeign(ForeignProbe{ms, -1, 1, ms, false});
    w.endInterval({1'000'000, 1'000'000}, kSecondNs);
  }
  const auto r = w.result();
  EXPECT_TRUE(r.goodputStable);
  EXPECT_FALSE(r.responsivenessStable);
  EXPECT_EQ(r.confidence, Confidence::Medium);
  // Goodput held after 7 intervals; responsiveness got its 10 s.
  EXPECT_EQ(r.intervals, 16);
}

TEST(WorkingConditions, ProbesPacedByRateAndShareOfGoodput) {
  WorkingConditions w;
  EXPECT_EQ(w.probeIntervalMs(5000), 1000);  // before any goodput: one an interval
  w.endInterval({10'000'000}, kSecondNs);
  EXPECT_EQ(w.probeIntervalMs(5000), 10);  // 5 % of 10 MB/s is 100 probes of 5 kB: MNP's limit
  EXPECT_EQ(w.probeIntervalMs(50), 10);    // never more than 100 a second
  WorkingConditions slow;
  slow.endInterval({1'000'000}, kSecondNs);
  EXPECT_EQ(slow.probeIntervalMs(5000), 100);  // 50 kB/s of probes: 10 a second
}

TEST(WorkingConditions, LostProbesCounted) {
  WorkingConditions w;
  w.addForeign(ForeignProbe{.lost = true});
  w.addForeign(ForeignProbe{10, -1, 1, 10, false});
  w.endInterval({1000}, kSecondNs);
  w.addForeign(ForeignProbe{.lost = true});
  EXPECT_EQ(w.result().probesLost, 2);
}

}  // namespace
