#include "measure/fitsizes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv {
namespace {

constexpr std::int64_t kVerdictLarge = 900000;
constexpr std::int64_t kVerdictSmall = 100000;
// A stretch of a transfer is slow when a window of at least this long runs under this fraction
// of the transfer's median rate.
constexpr std::int64_t kSlowWindowNs = 250'000'000;
constexpr double kSlowFraction = 0.25;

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

// The one grouping of reads: reads within 2 ms of a group's first are one arrival, at the last of
// them. A step that a busy reader takes in several reads must not look like a slow stretch
// between its first read and the next step; a stream keeps a point every 2 ms.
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

// The bytes of each step when the arrivals (grouped by coalesced()) come in equal steps at least
// 20 ms apart, else 0.
std::int64_t stepBytes(const Timeline& arrivals) {
  std::vector<std::int64_t> steps;
  std::vector<std::int64_t> gaps;
  for (std::size_t i = 0; i < arrivals.size(); ++i) {
    steps.push_back(arrivals[i].second - (i > 0 ? arrivals[i - 1].second : 0));
    if (i > 0) gaps.push_back(arrivals[i].first - arrivals[i - 1].first);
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

// The one meaning of a steady rate: over the last three eighths of the timeline, three windows of
// an eighth each agree within 5 % of their mean. A dip anywhere in them shows as one that
// disagrees, and a probe cut inside a loss recovery or a late ramp would read the rate low.
bool rateHolds(const Timeline& tl) {
  if (tl.size() < 2) return false;
  const std::int64_t end = tl.back().first;
  const std::int64_t w = (end - tl.front().first) / 8;
  if (w <= 0) return false;
  double rates[3];
  for (int i = 0; i < 3; ++i) rates[i] = bytesAt(tl, end - i * w) - bytesAt(tl, end - (i + 1) * w);
  const double mean = (rates[0] + rates[1] + rates[2]) / 3;
  return mean > 0 && std::all_of(std::begin(rates), std::end(rates),
                                 [mean](double r) { return std::abs(r - mean) <= 0.05 * mean; });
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
  // R: the least-squares slope of the second half's arrivals. Arrivals that come late and early in
  // turn (acknowledgements behind a server's buffers, a stepped server's timer) move the line's
  // ends, not its slope.
  double n = 0, st = 0, sb = 0;
  for (const auto& [t, b] : tl) {
    if (t < mid) continue;
    n += 1;
    st += static_cast<double>(t - t0) / 1e9;
    sb += static_cast<double>(b);
  }
  double stt = 0, stb = 0;
  for (const auto& [t, b] : tl) {
    if (t < mid) continue;
    const double x = static_cast<double>(t - t0) / 1e9 - st / n;
    stt += x * x;
    stb += x * (static_cast<double>(b) - sb / n);
  }
  ProbeFigures f;
  f.bytesPerSec = n >= 2 && stt > 0 ? stb / stt : 0;
  if (!(f.bytesPerSec > 0)) return std::nullopt;
  f.settled = rateHolds(tl);
  // Each arrival's bytes above (+) or below (-) the sustained line through the second half: after
  // the ramp they keep within a band, the second half's own spread, widened to 10 % of R over a
  // twentieth of the probe (at least 10 ms) so that a smooth line's small swings fit it too. The
  // ramp ends at the first arrival from which every later one keeps within it: one window that a
  // stopped machine or a late read moves does not end the ramp early, nor does a late one that
  // comes back.
  std::vector<double> dev;
  std::vector<double> late;
  for (const auto& [t, b] : tl) {
    dev.push_back(static_cast<double>(b) - f.bytesPerSec * static_cast<double>(t - t0) / 1e9);
    if (t >= mid) late.push_back(dev.back());
  }
  std::nth_element(late.begin(), late.begin() + late.size() / 2, late.end());
  const double line = late[late.size() / 2];
  double spread = 0;
  for (std::size_t i = 0; i < tl.size(); ++i) {
    dev[i] -= line;
    if (tl[i].first >= mid) spread = std::max(spread, std::abs(dev[i]));
  }
  const std::int64_t window = std::max<std::int64_t>(span / 20, 10'000'000);
  const double band = std::max(1.5 * spread, 0.1 * f.bytesPerSec * static_cast<double>(window) / 1e9);
  std::size_t end = tl.size() - 1;
  while (end > 0 && std::abs(dev[end - 1]) <= band) --end;
  if (f.settled) {
    f.rampBytes = tl[end].second;
    f.rampMs = static_cast<double>(tl[end].first - t0) / 1e6;
  } else {
    f.rampBytes = tl.back().second;
    f.rampMs = static_cast<double>(span) / 1e6;
  }
  // The first arrival's bytes came at no measurable time: they count as ramp too.
  const double rampOwnMs = static_cast<double>(f.rampBytes - tl.front().second) / f.bytesPerSec * 1000;
  f.rampLossMs = std::max(0.0, f.rampMs - rampOwnMs);
  f.stepBytes = stepBytes(tl);
  // A burst is bytes above the sustained line just before the ramp ended: the rate fell to R from
  // above, as a shaper's bucket runs empty. Below it, the rate rose to R: slow start, or the climb
  // back after a loss cut it. Bytes that came with the first arrival count as above. A burst worth
  // less than 50 ms of the line is a read's batching, and one step of a stepped server is its
  // pace, not a shaper's burst.
  const bool fromAbove = end == 0 ? tl.front().second > 0 : dev[end - 1] < 0;
  const double rampRate = static_cast<double>(f.rampBytes) / std::max(f.rampMs / 1000, 1e-3);
  const double excess = static_cast<double>(f.rampBytes) - f.bytesPerSec * f.rampMs / 1000;
  if (f.settled && fromAbove && rampRate > 1.2 * f.bytesPerSec &&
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

std::optional<Stall> findSlowdown(const Timeline& timeline) {
  const Timeline tl = coalesced(timeline);
  if (tl.size() < 4) return std::nullopt;
  const std::int64_t t0 = tl.front().first;
  const std::int64_t span = tl.back().first - t0;
  const std::int64_t window = std::max<std::int64_t>(kSlowWindowNs, span / 20);
  if (span < 2 * window) return std::nullopt;
  const std::int64_t stride = window / 5;
  const auto rateAt = [&](std::int64_t t) {
    return (bytesAt(tl, t + window) - bytesAt(tl, t)) / (static_cast<double>(window) / 1e9);
  };
  std::vector<double> rates;
  for (std::int64_t t = t0; t + window <= tl.back().first; t += stride) rates.push_back(rateAt(t));
  std::vector<double> sorted = rates;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double pace = sorted[sorted.size() / 2];
  if (!(pace > 0)) return std::nullopt;
  // Before the rate first comes near its pace the transfer is ramping (slow start), not stalled.
  std::size_t i = 0;
  while (i < rates.size() && rates[i] < pace / 2) ++i;
  std::optional<Stall> worst;
  while (i < rates.size()) {
    if (rates[i] >= pace * kSlowFraction) {
      ++i;
      continue;
    }
    const std::size_t first = i;
    while (i < rates.size() && rates[i] < pace * kSlowFraction) ++i;
    // The slow windows overlap: the stretch runs from the first one's start to the last one's end.
    const std::int64_t from = t0 + static_cast<std::int64_t>(first) * stride;
    const std::int64_t to = t0 + static_cast<std::int64_t>(i - 1) * stride + window;
    const double ms = static_cast<double>(to - from) / 1e6;
    const double lostMs = ms - (bytesAt(tl, to) - bytesAt(tl, from)) / pace * 1000;
    if (!worst || lostMs > worst->gapMs) worst = Stall{static_cast<double>(from - t0) / 1e6, lostMs};
  }
  return worst;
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
  const std::optional<Stall> slow = findSlowdown(tl);
  if (worst.gapMs < thresholdMs) return slow;
  // A silence is placed to the arrival; a slow stretch around it loses about as much.
  return slow && slow->gapMs > 1.25 * worst.gapMs ? slow : std::optional<Stall>(worst);
}

bool probeMayStop(const Timeline& tl, std::int64_t minNs, std::int64_t maxNs) {
  if (tl.size() < 2) return false;
  const std::int64_t span = tl.back().first - tl.front().first;
  return span >= maxNs || (span >= minNs && rateHolds(coalesced(tl)));
}

SizePlan fitSizes(const ProbeFigures& probe, double ttfbMs, const SizeRule& rule) {
  const double r = probe.bytesPerSec;
  const double fixedS = (std::max(0.0, ttfbMs) + probe.rampLossMs) / 1000;
  const double smallS = std::max(probe.unsteady ? 2.0 : 0.25, 3 * fixedS);
  double small = std::max(
      {r * smallS, 2.0 * static_cast<double>(std::max(probe.rampBytes, probe.burstBytes)), double(kVerdictSmall)});
  double large = std::max({small + r * rule.seconds, 3 * small, double(kVerdictLarge)});
  SizePlan plan;
  // A run whose length the user can predict: a round's transfers take at most roundSeconds at the
  // rate. The margins give way (a swinging line's two seconds of small, the large's three times
  // the small); twice the ramp's or burst's bytes in the small, the difference of `seconds` and the
  // verdicts' least sizes and ratio do not, for without them the figure is wrong rather than slow.
  if (rule.roundSeconds > 0 && (large + small) / r > rule.roundSeconds) {
    const double round = rule.roundSeconds * r;
    const double keep =
        std::max(2.0 * static_cast<double>(std::max(probe.rampBytes, probe.burstBytes)), double(kVerdictSmall));
    small = std::max(keep, std::min(small, round / 4));
    large = std::max({double(kVerdictLarge), small + r * rule.seconds, std::ceil(4.0 / 3 * small) + 1,
                      std::min(large, round - small)});
    plan.limitedByTime = true;
  }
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
  // Arrivals in a few coarse steps (an upload's acknowledgements behind the server's buffers) say
  // little of a half's rate: one late step halves it.
  const auto inHalf = std::count_if(tl.begin(), tl.end(), [from](const auto& p) { return p.first > from; });
  if (inHalf < 3) return std::nullopt;
  return (tl.back().second - bytesAt(tl, from)) / (static_cast<double>(span / 2) / 1e9);
}

std::optional<bool> endedBeforeSettled(const Timeline& tl, double bytesPerSec, double fraction) {
  const std::optional<double> rate = secondHalfRate(tl);
  if (!rate || !(bytesPerSec > 0)) return std::nullopt;
  return *rate < fraction * bytesPerSec;
}

}  // namespace qv
