#include "measure/assessment.h"

#include <algorithm>
#include <cmath>

#include "measure/latencystats.h"

namespace qv {

void RunFacts::setTable(const MeasurementTable& t) {
  smallBytes = t.Bytes[1];
  interval = fitInterval(t);
  roundKbps = medianRoundKbps(t);
}

std::optional<Stall> transferStall(const Timeline& timeline, const std::optional<ProbeFigures>& probe) {
  // Over one URL the probe knows the line's pace; two files have only their own.
  return findStall(timeline, probe ? probe->bytesPerSec : meanRate(timeline));
}

const char* warningCode(Finding::Kind kind) {
  using K = Finding::Kind;
  switch (kind) {
    case K::SmallNotSettled: return warning::kSmallNotSettled;
    case K::LargeShort: return warning::kLargeShort;
    case K::RangesIgnored: return warning::kRangesIgnored;
    case K::FileShort: return warning::kFileShort;
    case K::BudgetLimited: return warning::kBudgetLimited;
    case K::AddressesDiffer: return warning::kAddressesDiffer;
    case K::BurstInsideSmall:
    case K::BurstBeforeRate:
    case K::BurstAboveSustained: return warning::kBurst;
    case K::Stall: return warning::kStall;
    case K::Lossy: return warning::kLossy;
    case K::ProbeUnsteady:
    case K::SecondHalvesDiffer:
    case K::RoundsDisagree: return warning::kLineUnsteady;
    case K::IntervalWide: return warning::kIntervalWide;
  }
  return "";
}

namespace {

using K = Finding::Kind;

// Most small downloads whose second half ran well below the estimate, or a probe whose ramp was
// longer than the small size: the small download ended inside slow start or a burst.
bool smallNotSettled(const RunFacts& f) {
  const double bytesPerSec = f.estimateKbps * 1024 / 8;
  int before = 0;
  int told = 0;
  for (const Timeline& tl : f.smallTimelines) {
    if (const auto b = endedBeforeSettled(tl, bytesPerSec)) {
      ++told;
      before += *b;
    }
  }
  const bool probeSays = f.probe && f.smallSize < f.probe->rampBytes;
  return (told > 0 && 2 * before > told) || probeSays;
}

std::optional<long double> meanLargeMs(const RunFacts& f) {
  long double sum = 0;
  int n = 0;
  for (const TransferFacts& t : f.transfers) {
    if (t.url == 1 && !t.repeated) {
      sum += t.receiveMs;
      ++n;
    }
  }
  if (n == 0) return std::nullopt;
  return sum / n;
}

// A shaper's boost, which its bucket refills while the line is idle: the probe's, else the one
// most large transfers showed (each follows a pause, as the probe follows the idle latency's
// probes), at their median size. Two files have no probe.
std::optional<ProbeFigures> boostSeen(const RunFacts& f) {
  if (f.probe && f.probe->burstBytes > 0) return f.probe;
  std::vector<ProbeFigures> seen;
  for (const Timeline& tl : f.largeTimelines) {
    if (const auto b = analyseProbe(tl); b && b->burstBytes > 0) seen.push_back(*b);
  }
  if (2 * seen.size() <= f.largeTimelines.size()) return std::nullopt;
  std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.burstBytes < b.burstBytes; });
  return seen[seen.size() / 2];
}

}  // namespace

Assessment assessRun(const RunFacts& f) {
  Assessment a;
  std::vector<double> ttfbs;
  for (const TransferFacts& t : f.transfers) {
    if (t.ttfbMs >= 0) ttfbs.push_back(t.ttfbMs);
  }
  a.latencyMs = median(ttfbs);
  if (f.complete) a.interval = f.interval;
  const auto add = [&a](K kind) -> std::size_t {
    a.findings.emplace_back().kind = kind;
    return a.findings.size() - 1;
  };
  const auto last = [&a]() -> Finding& { return a.findings.back(); };
  // Only the first rule to fire holds the result back, and only one the verdicts accepted.
  const auto holdBack = [&a, &f](std::size_t finding) {
    if (f.accepted && !a.heldBackBy) a.heldBackBy = finding;
  };

  if (f.complete && smallNotSettled(f)) add(K::SmallNotSettled);
  if (const auto ms = meanLargeMs(f); ms && *ms < kLargeShortMs) {
    const std::size_t i = add(K::LargeShort);
    // Too short to time even to the microsecond: a budget or a file too small for the line.
    if (f.oneUrl && *ms < kLargeTooShortMs) holdBack(i);
  }
  if (f.rangesIgnored) add(K::RangesIgnored);
  if (f.fileShort) {
    add(K::FileShort);
    last().bytes = f.wantedLarge;
  }
  if (f.budgetLimited) add(K::BudgetLimited);
  for (std::size_t i = 1; i < f.addresses.size(); ++i) {
    if (f.addresses[i] != f.addresses.front()) {
      add(K::AddressesDiffer);
      last().index = i;
      break;
    }
  }
  const std::optional<ProbeFigures> burst = boostSeen(f);
  if (burst) {
    const bool inside = 2 * burst->burstBytes > f.smallBytes;
    const std::size_t i = add(inside ? K::BurstInsideSmall : K::BurstBeforeRate);
    last().bytes = burst->burstBytes;
    last().bytesPerSec = burst->burstBytesPerSec;
    if (inside && f.complete) holdBack(i);
  }
  std::vector<Finding::StalledTransfer> stalls;
  for (std::size_t i = 0; i < f.transfers.size(); ++i) {
    const TransferFacts& t = f.transfers[i];
    if (t.stall) stalls.push_back({i + 1, t.stall->gapMs, t.repeated});
  }
  if (!stalls.empty()) {
    add(K::Stall);
    last().stalls = std::move(stalls);
  }
  if (f.probeUnsteady) add(K::ProbeUnsteady);
  if (f.lossy) {
    add(K::Lossy);
    if (f.probe) last().bytesPerSec = f.probe->bytesPerSec;
  }
  // Downloads only: an upload's acknowledged bytes run ahead of the server by its buffers, and its
  // second half has not been shown to hold on a steady line.
  if (f.complete && !f.upload) {
    std::vector<double> rates;
    for (const Timeline& tl : f.largeTimelines) {
      if (const auto rate = secondHalfRate(tl)) rates.push_back(*rate);
    }
    const double estimate = f.estimateKbps * 128;
    const double sustained = median(rates).value_or(0);
    // Above what the line sustains: a shaper's burst at the start of every response, which the
    // small download carries only in part (with two files, or a burst that drains slowly).
    if (sustained > 0 && estimate > kBurstAboveSustained * sustained) {
      holdBack(add(K::BurstAboveSustained));
      last().bytesPerSec = sustained;
      last().percent = (estimate / sustained - 1) * 100;
    }
    if (sustained > 0 && std::abs(sustained - estimate) > kUnsteadyFraction * estimate) {
      holdBack(add(K::SecondHalvesDiffer));
      last().bytesPerSec = sustained;
      last().estimateBytesPerSec = estimate;
    }
  }
  if (a.interval) {
    // The estimate rests on the averages; one round far off moves them, its median does not.
    const std::optional<double> roundKbps = f.roundKbps;
    if (roundKbps && (*roundKbps < a.interval->lowKbps || *roundKbps > a.interval->highKbps)) {
      holdBack(add(K::RoundsDisagree));
      last().bytesPerSec = *roundKbps * 128;
    }
    if (a.interval->halfWidthPercent > kIntervalWidePercent) {
      const std::size_t i = add(K::IntervalWide);
      last().percent = a.interval->halfWidthPercent;
      if (a.interval->halfWidthPercent > kIntervalTooWidePercent) holdBack(i);
    }
  }
  return a;
}

RunSeverity directionSeverity(RunStop stop, bool logFailed, bool accepted) {
  switch (stop) {
    case RunStop::Refused:
    case RunStop::Error: return RunSeverity::Error;
    case RunStop::Interrupted: return RunSeverity::Interrupted;
    case RunStop::Finished: break;
  }
  if (logFailed) return RunSeverity::Error;
  return accepted ? RunSeverity::Accepted : RunSeverity::Judged;
}

RunSeverity worseSeverity(RunSeverity a, RunSeverity b) { return static_cast<int>(b) > static_cast<int>(a) ? b : a; }

}  // namespace qv
