#include "measure/fitsizes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv {
namespace {

constexpr std::int64_t kVerdictLarge = 900000;
constexpr std::int64_t kVerdictSmall = 100000;

// Body bytes at time t (ns), interpolated between arrivals.
double bytesAt(const Timeline& tl, std::int64_t t) {
  if (t <= tl.front().first) return static_cast<double>(tl.front().second);
  const auto it = std::lower_bound(tl.begin(), tl.end(), t, [](const auto& s, std::int64_t v) { return s.first < v; });
  if (it == tl.end()) return static_cast<double>(tl.back().second);
  const auto& b = *it;
  const auto& a = *(it - 1);
  if (b.first == a.first) return static_cast<double>(b.second);
  return a.second + static_cast<double>(b.second - a.second) * static_cast<double>(t - a.first) /
                        static_cast<double>(b.first - a.first);
}

// Reads within 2 ms of a first one as one arrival, at the last of them: a step that a busy reader
// takes in several reads must not look like a slow stretch between its first read and the next
// step. A stream keeps a point every 2 ms.
Timeline coalesced(const Timeline& tl) {
  Timeline out;
  std::int64_t binStart = 0;
  for (const auto& point : tl) {
    if (!out.empty() && point.first - binStart < 2'000'000) {
      out.back() = point;
    } else {
      out.push_back(point);
      binStart = point.first;
    }
  }
  return out;
}

// The bytes of each step when the arrivals come in equal steps at least 20 ms apart, else 0.
// Reads within 2 ms of each other are one step.
std::int64_t stepBytes(const Timeline& tl) {
  std::vector<std::int64_t> steps;
  std::vector<std::int64_t> gaps;
  std::int64_t before = 0;
  for (std::size_t i = 0; i < tl.size(); ++i) {
    const bool last = i + 1 == tl.size() || tl[i + 1].first - tl[i].first >= 2'000'000;
    if (!last) continue;
    steps.push_back(tl[i].second - before);
    before = tl[i].second;
    if (i + 1 < tl.size()) gaps.push_back(tl[i + 1].first - tl[i].first);
  }
  // The first and the last step may be cut: the ones between decide.
  if (steps.size() < 5) return 0;
  std::sort(gaps.begin(), gaps.end());
  if (gaps[gaps.size() / 2] < 20'000'000) return 0;
  const std::int64_t step = steps[1];
  for (std::size_t i = 1; i + 1 < steps.size(); ++i) {
    if (std::abs(steps[i] - step) > step / 100) return 0;
  }
  return step;
}

}  // namespace

std::optional<ProbeFigures> analyseProbe(const Timeline& timeline) {
  const Timeline tl = coalesced(timeline);
  if (tl.size() < 4) return std::nullopt;
  const std::int64_t t0 = tl.front().first;
  const std::int64_t tEnd = tl.back().first;
  const std::int64_t span = tEnd - t0;
  if (span < 20'000'000) return std::nullopt;
  const std::int64_t mid = t0 + span / 2;
  ProbeFigures f;
  f.bytesPerSec = (static_cast<double>(tl.back().second) - bytesAt(tl, mid)) / (static_cast<double>(tEnd - mid) / 1e9);
  if (!(f.bytesPerSec > 0)) return std::nullopt;
  // Windows of a twentieth of the probe, at least 10 ms: long enough to smooth the reads' batching.
  // The ramp ends at the first window from which three in a row keep within 10 % of R: a burst
  // runs above R as slow start runs below it, and one window that a stopped machine or a late
  // read moves does not end the ramp early.
  const std::int64_t window = std::max<std::int64_t>(span / 20, 10'000'000);
  const auto holds = [&](std::int64_t t) {
    const double rate = (bytesAt(tl, t + window) - bytesAt(tl, t)) / (static_cast<double>(window) / 1e9);
    return std::abs(rate - f.bytesPerSec) <= 0.1 * f.bytesPerSec;
  };
  for (const auto& [t, b] : tl) {
    if (t + 3 * window > tEnd) break;
    if (holds(t) && holds(t + window) && holds(t + 2 * window)) {
      f.rampBytes = b;
      f.rampMs = static_cast<double>(t - t0) / 1e6;
      f.settled = true;
      break;
    }
  }
  if (!f.settled) {
    f.rampBytes = tl.back().second;
    f.rampMs = static_cast<double>(span) / 1e6;
  }
  // The first arrival's bytes came at no measurable time: they count as ramp too.
  const double rampOwnMs = static_cast<double>(f.rampBytes - tl.front().second) / f.bytesPerSec * 1000;
  f.rampLossMs = std::max(0.0, f.rampMs - rampOwnMs);
  f.stepBytes = stepBytes(tl);
  // A burst worth less than 50 ms of the line is a read's batching, and one step of a stepped
  // server is its pace, not a shaper's burst.
  const double rampRate = static_cast<double>(f.rampBytes) / std::max(f.rampMs / 1000, 1e-3);
  const double excess = static_cast<double>(f.rampBytes) - f.bytesPerSec * f.rampMs / 1000;
  if (f.settled && rampRate > 1.2 * f.bytesPerSec &&
      excess > std::max(0.05 * f.bytesPerSec, 1.5 * static_cast<double>(f.stepBytes))) {
    f.burstBytes = f.rampBytes;
    f.burstBytesPerSec = rampRate;
  }
  return f;
}

double meanRate(const Timeline& tl) {
  if (tl.size() < 2 || tl.back().first <= tl.front().first) return 0;
  return static_cast<double>(tl.back().second - tl.front().second) /
         (static_cast<double>(tl.back().first - tl.front().first) / 1e9);
}

std::optional<Stall> findStall(const Timeline& tl, double bytesPerSec) {
  if (tl.size() < 2 || !(bytesPerSec > 0)) return std::nullopt;
  const double ownMs = static_cast<double>(tl.back().second) / bytesPerSec * 1000;
  const double thresholdMs = std::max(250.0, ownMs / 20);
  Stall worst;
  for (std::size_t i = 1; i < tl.size(); ++i) {
    const double gapMs = static_cast<double>(tl[i].first - tl[i - 1].first) / 1e6;
    const double needMs = static_cast<double>(tl[i].second - tl[i - 1].second) / bytesPerSec * 1000;
    if (gapMs - needMs > worst.gapMs)
      worst = {static_cast<double>(tl[i - 1].first - tl.front().first) / 1e6, gapMs - needMs};
  }
  if (worst.gapMs < thresholdMs) return std::nullopt;
  return worst;
}

bool probeMayStop(const Timeline& tl, std::int64_t minNs, std::int64_t maxNs) {
  if (tl.size() < 2) return false;
  const std::int64_t end = tl.back().first;
  const std::int64_t span = end - tl.front().first;
  if (span >= maxNs) return true;
  if (span < minNs) return false;
  // Three windows of an eighth each: a dip anywhere in the last 3/8 shows as one that disagrees.
  const std::int64_t w = span / 8;
  double rates[3];
  for (int i = 0; i < 3; ++i) rates[i] = bytesAt(tl, end - i * w) - bytesAt(tl, end - (i + 1) * w);
  const double mean = (rates[0] + rates[1] + rates[2]) / 3;
  return mean > 0 && std::all_of(std::begin(rates), std::end(rates),
                                 [mean](double r) { return std::abs(r - mean) <= 0.05 * mean; });
}

SizePlan fitSizes(const ProbeFigures& probe, double ttfbMs, const SizeRule& rule) {
  const double r = probe.bytesPerSec;
  const double fixedS = (std::max(0.0, ttfbMs) + probe.rampLossMs) / 1000;
  const double smallS = std::max(probe.unsteady ? 2.0 : 0.25, 3 * fixedS);
  double small = std::max(
      {r * smallS, 2.0 * static_cast<double>(std::max(probe.rampBytes, probe.burstBytes)), double(kVerdictSmall)});
  double large = std::max({small + r * rule.seconds, 3 * small, double(kVerdictLarge)});
  SizePlan plan;
  plan.wantedLarge = static_cast<std::int64_t>(large);
  const double budget =
      static_cast<double>(rule.budgetBytes) - 2.0 * rule.rounds * static_cast<double>(rule.headReserve);
  const double need = rule.rounds * (large + small);
  if (need > budget) {
    // The small keeps what takes it past the ramp and the burst, so that they still cancel: the
    // large gives up its length first (a shorter difference is a less sure figure, not a biased
    // one), down to three times the small; past that both shrink.
    const double perRound = std::max(0.0, budget) / rule.rounds;
    if (perRound < 4 * small) small = perRound / 4;
    large = perRound - small;
    plan.limitedByBudget = true;
  }
  if (probe.stepBytes > 0) {
    const auto whole = [step = static_cast<double>(probe.stepBytes)](double bytes, bool up) {
      return (up ? std::ceil(bytes / step) : std::max(1.0, std::floor(bytes / step))) * step;
    };
    // Rounded down when the budget already cut them, so they stay within it.
    small = whole(small, !plan.limitedByBudget);
    large = whole(large, !plan.limitedByBudget);
  }
  if (rule.fileSize >= 0 && large > static_cast<double>(rule.fileSize)) {
    large = static_cast<double>(rule.fileSize);
    small = std::min(small, large / 3);
    plan.limitedByFile = true;
  }
  plan.large = std::max<std::int64_t>(1, static_cast<std::int64_t>(large));
  plan.small = std::max<std::int64_t>(1, static_cast<std::int64_t>(small));
  return plan;
}

std::optional<double> secondHalfRate(const Timeline& timeline) {
  const Timeline tl = coalesced(timeline);
  if (tl.size() < 4) return std::nullopt;
  const std::int64_t span = tl.back().first - tl.front().first;
  if (span <= 0) return std::nullopt;
  const std::int64_t from = tl.back().first - span / 2;
  return (tl.back().second - bytesAt(tl, from)) / (static_cast<double>(span / 2) / 1e9);
}

std::optional<bool> endedBeforeSettled(const Timeline& tl, double bytesPerSec, double fraction) {
  const std::optional<double> rate = secondHalfRate(tl);
  if (!rate || !(bytesPerSec > 0)) return std::nullopt;
  return *rate < fraction * bytesPerSec;
}

}  // namespace qv
