// How often the estimate's 95 % interval (measure/interval.h) holds the true rate: Monte Carlo on
// fitInterval itself, over tables of receive times made as overhead + size / rate + noise.
//
//   interval_coverage [--trials N=20000] [--seed S=24] [--outlier PERCENT=10]
//
// Rows: equal and unequal spreads of the large and small receive times, 5 and 20 rounds, with and
// without one large download PERCENT slower than the others. An honest 95 % interval covers the
// rate in about 0.95 of the trials; the row's mean half-width says what that costs.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>

#include "measure/interval.h"
#include "measure/runstate.h"

namespace {

// A line of 2000 KiB/s as the local measuring server paces it; a large download of 2 s, a small
// one of 0.3 s, and a fixed cost per download.
constexpr double kBytesPerSec = 2000.0 * 1024;
constexpr double kLargeBytes = 4096000;  // both whole: the table holds whole bytes
constexpr double kSmallBytes = 614400;
constexpr double kOverheadMs = 40;
constexpr double kTrueKbps = kBytesPerSec * 8 / 1024;

struct Case {
  std::string name;
  double sdLargeMs = 0;
  double sdSmallMs = 0;
  int rounds = 0;
  double outlierPercent = 0;  // one large download this much slower; 0 for none
};

struct Row {
  double coverage = 0;
  double meanHalfWidthPercent = 0;
  int unbounded = 0;  // intervals with no upper bound, left out of the mean half-width
  int missing = 0;    // tables fitInterval gave no interval for
};

Row run(const Case& c, int trials, std::mt19937_64& rng) {
  std::normal_distribution<double> noise(0, 1);
  qv::MeasurementTable t(c.rounds);
  t.Bytes[0] = static_cast<std::int64_t>(kLargeBytes);
  t.Bytes[1] = static_cast<std::int64_t>(kSmallBytes);
  const double clean[2] = {kOverheadMs + kLargeBytes / kBytesPerSec * 1000,
                           kOverheadMs + kSmallBytes / kBytesPerSec * 1000};
  const double sd[2] = {c.sdLargeMs, c.sdSmallMs};
  Row row;
  int covered = 0;
  int bounded = 0;
  double widthSum = 0;
  for (int trial = 0; trial < trials; ++trial) {
    for (int u = 0; u < 2; ++u) {
      for (int r = 0; r < c.rounds; ++r) t.ReceiveMs[u][r] = clean[u] + sd[u] * noise(rng);
    }
    t.ReceiveMs[0][0] += clean[0] * c.outlierPercent / 100;
    const auto iv = qv::fitInterval(t);
    if (!iv) {
      ++row.missing;
      continue;
    }
    if (iv->lowKbps <= kTrueKbps && kTrueKbps <= iv->highKbps) ++covered;
    if (std::isfinite(iv->halfWidthPercent)) {
      widthSum += iv->halfWidthPercent;
      ++bounded;
    } else {
      ++row.unbounded;
    }
  }
  row.coverage = static_cast<double>(covered) / trials;
  row.meanHalfWidthPercent = bounded > 0 ? widthSum / bounded : INFINITY;
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  int trials = 20000;
  unsigned long long seed = 24;
  double outlier = 10;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (hasValue && std::strcmp(argv[i], "--trials") == 0) {
      trials = std::atoi(argv[++i]);
    } else if (hasValue && std::strcmp(argv[i], "--seed") == 0) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (hasValue && std::strcmp(argv[i], "--outlier") == 0) {
      outlier = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--trials N] [--seed S] [--outlier PERCENT]\n", argv[0]);
      return 2;
    }
  }
  if (trials <= 0 || !(outlier > 0)) {
    std::fprintf(stderr, "--trials and --outlier must be positive\n");
    return 2;
  }
  std::printf("true rate %.1f kbps; large %.0f bytes (%.0f ms), small %.0f bytes (%.0f ms), overhead %.0f ms\n",
              kTrueKbps, kLargeBytes, kLargeBytes / kBytesPerSec * 1000, kSmallBytes, kSmallBytes / kBytesPerSec * 1000,
              kOverheadMs);
  std::printf("%d trials per row, seed %llu\n\n", trials, seed);
  std::printf("%-44s %6s %9s %15s\n", "case (sd of large / small receive times)", "rounds", "coverage",
              "mean half-width");
  std::mt19937_64 rng(seed);
  char outlierName[64];
  std::snprintf(outlierName, sizeof outlierName, ", one large +%g %%", outlier);
  for (const auto& [name, sdLarge, sdSmall] :
       {std::tuple{"equal 2 / 2 ms", 2.0, 2.0}, std::tuple{"unequal 20 / 2 ms", 20.0, 2.0}}) {
    for (const double percent : {0.0, outlier}) {
      for (const int rounds : {5, 20}) {
        const Case c{std::string(name) + (percent > 0 ? outlierName : ""), sdLarge, sdSmall, rounds, percent};
        const Row row = run(c, trials, rng);
        std::printf("%-44s %6d %9.4f %14.2f%%", c.name.c_str(), rounds, row.coverage, row.meanHalfWidthPercent);
        if (row.unbounded > 0) std::printf("  (%d unbounded)", row.unbounded);
        if (row.missing > 0) std::printf("  (%d without an interval)", row.missing);
        std::printf("\n");
      }
    }
  }
  return 0;
}
