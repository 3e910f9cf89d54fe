#pragma once
// Sizes fitted to the line for a run over one file. A probe (one ranged download, cut after a
// second of body) shows where the line's rate settles and how many bytes the ramp up to it
// took (TCP slow start, a shaper's burst). The rule:
//   - the rate R is the slope over the probe's second half; the ramp ends at the first window
//     whose rate reaches 90 % of R;
//   - the small download lasts at least 0.25 s at R and three times the fixed cost of a download
//     (time to first byte plus the time the ramp loses against R), so its rate stays well within
//     the verdicts' reach of the large one's, and holds at least twice the ramp's bytes: it ends
//     well past the ramp, so the ramp's cost is the same in both downloads and cancels;
//   - the large one takes `seconds` at R beyond the small, so the difference the estimate rests on
//     lasts that long, and is at least three times the small;
//   - both at least what the verdicts ask of files (900000 and 100000 bytes);
//   - the file's end and the byte budget (probe included) cap both, keeping their ratio.
// Timelines are (ns since the request was sent, body bytes so far).
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qv {

using Timeline = std::vector<std::pair<std::int64_t, std::int64_t>>;

struct ProbeFigures {
  double bytesPerSec = 0;      // the rate the line settled at
  std::int64_t rampBytes = 0;  // body bytes received when it got there
  double rampMs = 0;           // from the first byte
  double rampLossMs = 0;       // time the ramp lost against the settled rate
  bool settled = false;        // the probe saw the rate settle (else the figures are a lower bound)
};

// nullopt when the timeline is too short to tell anything (fewer than 4 arrivals or under 20 ms).
std::optional<ProbeFigures> analyseProbe(const Timeline& timeline);

// Whether a probe has seen enough: after `minNs` of body, once the rates over its last three eighths
// agree within 5 % (a probe cut inside a loss recovery or a late ramp reads the rate low, and the
// sizes fitted to it come out short); after `maxNs` in any case.
bool probeMayStop(const Timeline& timeline, std::int64_t minNs, std::int64_t maxNs);

struct SizePlan {
  std::int64_t wantedLarge = 0;  // before the file's end and the budget capped it
  std::int64_t large = 0;
  std::int64_t small = 0;
  bool limitedByFile = false;
  bool limitedByBudget = false;
};

struct SizeRule {
  double seconds = 2;
  int rounds = 5;
  std::int64_t budgetBytes = 0;     // what is left of --max-bytes after the probe
  std::int64_t fileSize = -1;       // -1: unknown
  std::int64_t headReserve = 4096;  // per download, for the response head
};

SizePlan fitSizes(const ProbeFigures& probe, double ttfbMs, const SizeRule& rule);

// Whether a download's second half (by time from its first byte) ran at less than `fraction` of
// bytesPerSec: it ended before its rate settled. Inside slow start that half runs at a small part
// of the rate; the margin is for a busy machine's jitter. nullopt when the timeline cannot tell.
std::optional<bool> endedBeforeSettled(const Timeline& timeline, double bytesPerSec, double fraction = 0.7);

}  // namespace qv
