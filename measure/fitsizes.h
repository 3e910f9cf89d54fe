#pragma once
// Sizes fitted to the line for a run over one file. A probe (one ranged download of one to three
// seconds of body, cut once its rate holds steady) shows where the line's rate settles and how
// many bytes the ramp up to it took (TCP slow start from below, a shaper's burst from above). The
// rule:
//   - the rate R is the slope over the probe's second half; the ramp ends where the windowed
//     rate comes within ±10 % of R and stays there, whichever side it came from;
//   - bytes that came faster than R before the ramp ended are a burst: the small download holds
//     at least twice them, so the burst is in both downloads and cancels like the overhead;
//   - a probe whose rate never held steady (loss, a line that keeps changing) gives R as its
//     mean rate, and the small download lasts at least 2 s at it, so it ends well past slow
//     start and the line's swings weigh alike in both sizes;
//   - the small download lasts at least 0.25 s at R and three times the fixed cost of a download
//     (time to first byte plus the time the ramp loses against R), so its rate stays well within
//     the verdicts' reach of the large one's, and holds at least twice the ramp's bytes: it ends
//     well past the ramp, so the ramp's cost is the same in both downloads and cancels;
//   - the large one takes `seconds` at R beyond the small, so the difference the estimate rests on
//     lasts that long, and is at least three times the small;
//   - both at least what the verdicts ask of files (900000 and 100000 bytes);
//   - against a server that paces in steps, both are whole steps: a last step cut short would
//     come at the time of a whole one, and read as a download that had not reached its rate;
//   - the file's end caps both, keeping their ratio; the byte budget (probe included) takes from
//     the large first, down to three times the small, and only then from both.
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
  // The bytes up to the ramp's end came faster than R: a burst of that size at that rate.
  std::int64_t burstBytes = 0;
  double burstBytesPerSec = 0;
  bool unsteady = false;  // the rate never held steady within the probe's time (set by the caller)
  // A server that paces in steps (a fixed number of bytes every interval, as nginx's limit_rate
  // with a send chunk does): the step's bytes, 0 when the bytes came as a stream.
  std::int64_t stepBytes = 0;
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

// The mean rate of a whole timeline, from its first arrival to its last; 0 when it cannot tell.
double meanRate(const Timeline& timeline);

// The longest time a download waited beyond what its bytes needed at `bytesPerSec`, when that is
// a stall: at least 250 ms and a twentieth of the download's own time at that rate. A machine
// that stops for 80 ms now and then, or TCP's usual pauses, are not stalls; a second without
// bytes in a 4 s download is.
struct Stall {
  double atMs = 0;   // from the first byte of the body
  double gapMs = 0;  // the wait beyond the bytes' own time
};
std::optional<Stall> findStall(const Timeline& timeline, double bytesPerSec);

// Whether a download's second half (by time from its first byte) ran at less than `fraction` of
// bytesPerSec: it ended before its rate settled. Inside slow start that half runs at a small part
// of the rate; the margin is for a busy machine's jitter. nullopt when the timeline cannot tell.
std::optional<bool> endedBeforeSettled(const Timeline& timeline, double bytesPerSec, double fraction = 0.7);

// The rate of a download's second half by time from its first byte; nullopt when it cannot tell.
// On a steady line the large downloads' second halves run at the estimate; on a lossy one, where
// each loss halves the rate for a while, they run below it however the sizes cancel the start.
std::optional<double> secondHalfRate(const Timeline& timeline);

}  // namespace qv
