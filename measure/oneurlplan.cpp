#include "measure/oneurlplan.h"

#include <algorithm>

namespace qv {

std::int64_t bytesNeeded(int rounds, std::int64_t large, std::int64_t small) {
  return rounds * (large + small) + 2 * rounds * kHeadReserve;
}

std::int64_t probeBytes(std::int64_t maxBytes) { return std::min(kProbeMaxBytes, maxBytes / 8); }

bool mayRepeat(int repeatsSoFar, std::int64_t bytesMoved, int rounds, const std::int64_t (&sizes)[2],
               const int (&counted)[2], std::int64_t maxBytes) {
  if (repeatsSoFar >= kMaxRepeats) return false;
  std::int64_t left = 0;
  for (int k = 0; k < 2; ++k) left += (rounds - counted[k]) * (sizes[k] + kHeadReserve);
  return bytesMoved + left <= maxBytes;
}

ProbePlan planFromProbe(const ProbeRun& p, double seconds, int rounds, std::int64_t maxBytes) {
  ProbePlan plan;
  plan.shown = analyseProbe(p.timeline);
  if (!p.cut && p.bytes < p.asked && !p.rangeClipped && !p.rangeIgnored) {
    plan.endedShort = true;
    return plan;
  }
  plan.figures = plan.shown.value_or(ProbeFigures{p.bytes / std::max(p.ms / 1000, 0.001), 0, 0, 0, false, 0, 0, false});
  // A probe whose rate never held steady (analyseProbe()'s meaning, on which the probe also
  // stops), or that waited for a lost packet's time-out, saw a line whose rate swings: its second
  // half may have caught a good spell, so the mean of the whole probe is the surer rate, and the
  // ramp is lost in the swings. Only a download is looked at for a stall.
  if ((plan.shown && !plan.shown->settled) || (!p.upload && findStall(p.timeline, meanRate(p.timeline)))) {
    plan.unsteady = true;
    ProbeFigures& f = plan.figures;
    f.unsteady = true;
    if (const double mean = meanRate(p.timeline); mean > 0) f.bytesPerSec = mean;
    f.rampBytes = f.burstBytes = 0;
    f.rampLossMs = f.burstBytesPerSec = 0;
    plan.shown = f;
  }
  SizeRule rule;
  rule.seconds = seconds;
  rule.rounds = rounds;
  rule.headReserve = kHeadReserve;
  rule.budgetBytes = maxBytes - ((p.cut || p.rangeIgnored) ? p.asked + kHeadReserve : p.moved);
  rule.fileSize = p.upload ? -1 : p.fileSize;
  rule.roundSeconds = kRoundSecondsPerSecond * seconds;
  plan.sizes = fitSizes(plan.figures, std::max(p.fixedMs, 0.0), rule);
  plan.lossy = plan.unsteady && plan.sizes.limitedByTime;
  return plan;
}

}  // namespace qv
