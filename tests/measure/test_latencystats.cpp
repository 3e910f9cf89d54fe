// Latency summaries over probe samples: one row per set of samples, with every figure it gives.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "measure/latencystats.h"

namespace {

using Ms = std::vector<double>;
using Opt = std::optional<double>;

Ms range(int from, int to) {
  Ms v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

Ms reversed(Ms v) { return Ms(v.rbegin(), v.rend()); }

Ms repeated(int count, double value) { return Ms(static_cast<std::size_t>(count), value); }

Ms withAt(Ms v, std::size_t at, double value) {
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), value);
  return v;
}

struct Row {
  std::string name;
  Ms ms;
  Opt median, p90, jitter, trimmedMean;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class LatencySummary : public testing::TestWithParam<Row> {};

void expectFigure(const char* what, Opt got, Opt want) {
  ASSERT_EQ(got.has_value(), want.has_value()) << what;
  if (want) {
    EXPECT_NEAR(*got, *want, 1e-9) << what;
  }
}

TEST_P(LatencySummary, Figures) {
  const Row& r = GetParam();
  expectFigure("median", qv::median(r.ms), r.median);
  expectFigure("p90", qv::percentile(r.ms, 0.9), r.p90);
  expectFigure("jitter", qv::jitter(r.ms), r.jitter);
  expectFigure("trimmed mean", qv::trimmedMean(r.ms), r.trimmedMean);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LatencySummary,
    testing::Values(Row{"none", {}, {}, {}, {}, {}},
                    // One probe: no consecutive pair, so no jitter.
                    Row{"one", {7}, 7, 7, {}, 7},
                    // Unsorted, even count: the median between the middle two; jitter follows the order taken.
                    Row{"four_unsorted", {30, 10, 20, 40}, 25, 40, 50.0 / 3, 25},
                    // Twenty probes, one spike: the trimmed mean drops it (the plain mean would be 20), the
                    // jitter counts its rise and fall over the 19 steps.
                    Row{"spike_in_twenty", withAt(repeated(19, 10), 10, 210), 10, 10, 400.0 / 19, 10},
                    // Nineteen: a twentieth of them is no whole sample, so nothing is trimmed.
                    Row{"spike_in_nineteen", withAt(repeated(18, 10), 5, 200), 10, 10, 380.0 / 18, 20},
                    // Forty: the two slowest go, the fastest stay (single-sided).
                    Row{"forty_rising", range(1, 40), 20.5, 36, 1, 19.5},
                    Row{"forty_falling", reversed(range(1, 40)), 20.5, 36, 1, 19.5}),
    [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

TEST(LatencyPercentile, NearestRank) {
  const Ms five{35, 20, 15, 50, 40};
  const struct {
    Ms ms;
    double p;
    Opt want;
  } rows[] = {
      {five, 0, 15},
      {five, 0.05, 15},
      {five, 0.30, 20},
      {five, 0.40, 20},
      {five, 0.5, 35},
      {five, 0.9, 50},
      {five, 1, 50},
      {range(1, 10), 0.9, 9},
      // 0.29 * 100 comes out a hair under 29 in binary: still the 29th sample, not the 30th.
      {range(1, 100), 0.29, 29},
      {range(1, 100), 0.9, 90},
      {five, -0.1, {}},
      {five, 1.5, {}},
      {five, std::numeric_limits<double>::quiet_NaN(), {}},
      {{}, 0.5, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "p=" << row.p << " n=" << row.ms.size());
    EXPECT_EQ(qv::percentile(row.ms, row.p), row.want);
  }
}

TEST(LatencyRpm, RoundTripsPerMinute) {
  const struct {
    double ms;
    Opt want;
  } rows[] = {
      {60, 1000},
      {10, 6000},
      {200, 300},
      {0.5, 120000},
      {0, {}},
      {-5, {}},
      {std::numeric_limits<double>::quiet_NaN(), {}},
      {std::numeric_limits<double>::infinity(), {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ms);
    EXPECT_EQ(qv::rpm(row.ms), row.want);
  }
}

}  // namespace
