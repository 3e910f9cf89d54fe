#pragma once
// The plan of a run over one URL: what the byte budget allows (the probe, given sizes, a stalled
// transfer made again) and what the probe's transfer makes of the sizes (measure/fitsizes.h).
#include <cstdint>
#include <optional>

#include "measure/fitsizes.h"

namespace qv {

// The probe's bounds: one to three seconds of body after the first byte (it stops once the rate
// has settled), and an eighth of the budget.
inline constexpr std::int64_t kProbeMinNs = 1'000'000'000;
inline constexpr std::int64_t kProbeMaxNs = 3'000'000'000;
inline constexpr std::int64_t kProbeMaxBytes = 64 * 1024 * 1024;
// Budgeted per transfer for its response head.
inline constexpr std::int64_t kHeadReserve = 4096;
// Stalled transfers made again, at most, in one run.
inline constexpr int kMaxRepeats = 2;
// A round's two transfers take at most this many times --seconds at the probe's rate.
inline constexpr double kRoundSecondsPerSecond = 3;

// The part of a direction's budget kept for the latency load, which takes seconds of the line
// after the timed transfers: a quarter.
inline std::int64_t loadShare(std::int64_t maxBytes) { return maxBytes / 4; }

// What a run of the given sizes moves, heads included.
std::int64_t bytesNeeded(int rounds, std::int64_t large, std::int64_t small);

// The probe's size; under 1 when the budget leaves nothing for it. It may be sent all it asks for
// even when it is cut short: that is what it costs.
std::int64_t probeBytes(std::int64_t maxBytes);

// Whether a stalled transfer may be made again: the transfers still to come, the repetition among
// them, must fit the budget. `counted`: the large and the small transfers that count so far.
bool mayRepeat(int repeatsSoFar, std::int64_t bytesMoved, int rounds, const std::int64_t (&sizes)[2],
               const int (&counted)[2], std::int64_t maxBytes);

// The probe's transfer as it went.
struct ProbeRun {
  Timeline timeline;
  std::int64_t asked = 0;  // probeBytes()
  std::int64_t bytes = 0;  // body bytes that arrived (acknowledged, for an upload)
  double ms = 0;           // from the first byte to the last
  bool cut = false;        // stopped once it had seen enough (its rate held, or its longest time)
  bool upload = false;
  bool rangeClipped = false;  // the file ended before the range
  bool rangeIgnored = false;  // the server sent the whole file
  std::int64_t moved = 0;     // head and body bytes it put on the line
  std::int64_t fileSize = -1;
  double fixedMs = 0;  // time to first byte; an upload's round trip to the answer
};

struct ProbePlan {
  // The probe ended before it was cut or had its bytes: the run cannot go on.
  bool endedShort = false;
  // What the report shows of the probe: analyseProbe()'s figures, or those of an unsteady line.
  std::optional<ProbeFigures> shown;
  // The figures the sizes were fitted to (a probe too short to show a ramp is all rate).
  ProbeFigures figures;
  bool unsteady = false;
  // The rate swung (unsteady) and the sizes its swings would need were cut to the run's time
  // bound: a lossy line, whose one connection carries less than the line does.
  bool lossy = false;
  SizePlan sizes;
};

ProbePlan planFromProbe(const ProbeRun& probe, double seconds, int rounds, std::int64_t maxBytes);

}  // namespace qv
