#pragma once
// Sizes fitted to the line for a run over one file. A probe (one ranged download of one to three
// seconds of body, cut once its rate holds steady) shows where the line's rate settles and how
// many bytes the ramp up to it took (TCP slow start from below, a shaper's burst from above). The
// rule:
//   - the probe's reads are grouped one way (reads within 2 ms of a group's first are one
//     arrival) for everything read from it: its rate, its ramp, a server's steps, stalls;
//   - the rate has settled when it holds over the probe's last three eighths (probeMayStop() stops
//     the probe on the same test), and R is the slope over the probe's second half; the ramp ends
//     where the arrivals come within a band around the line of slope R and stay there, whichever
//     side they came from;
//   - bytes that came faster than R before the ramp ended are a burst when the rate fell to R
//     from above (a shaper's bucket running empty), never when it rose to it (slow start, or the
//     climb back after a loss cut it): the small download holds at least twice them, so the burst
//     is in both downloads and cancels like the overhead;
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
//   - a round's two transfers take at most SizeRule::roundSeconds at R (three times `seconds`
//     over one URL: a default run ends within about a minute at any rate over about 1 Mbit/s,
//     where the verdicts' least sizes take longer): a swinging line's small gets at most a quarter
//     of it, and the large the rest; twice a ramp or a burst in the small and `seconds` more in
//     the large are kept, however long they take;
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
  bool settled = false;        // the rate held over the probe's last three eighths (probeMayStop()'s test)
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

// Whether a probe has seen enough: after `minNs` of body, once its rate has settled as
// analyseProbe() means it (the rates over its last three eighths agree within 5 %: a probe cut
// inside a loss recovery or a late ramp reads the rate low, and the sizes fitted to it come out
// short); after `maxNs` in any case.
bool probeMayStop(const Timeline& timeline, std::int64_t minNs, std::int64_t maxNs);

struct SizePlan {
  std::int64_t wantedLarge = 0;  // before the file's end and the budget capped it
  std::int64_t large = 0;
  std::int64_t small = 0;
  bool limitedByFile = false;
  bool limitedByBudget = false;
  bool limitedByTime = false;  // SizeRule::roundSeconds made them smaller
};

struct SizeRule {
  double seconds = 2;
  int rounds = 5;
  std::int64_t budgetBytes = 0;     // what is left of --max-bytes after the probe
  std::int64_t fileSize = -1;       // -1: unknown
  std::int64_t headReserve = 4096;  // per download, for the response head
  double roundSeconds = 0;          // a round's two transfers at most this long at the rate (0: any)
};

SizePlan fitSizes(const ProbeFigures& probe, double ttfbMs, const SizeRule& rule);

// The mean rate of a whole timeline, from its first arrival to its last; 0 when it cannot tell.
double meanRate(const Timeline& timeline);

// Where a transfer stalled: it waited beyond what its bytes needed at `bytesPerSec` (at least
// 250 ms and a twentieth of its own time at that rate), or it ran far below its own pace for a
// while (findSlowdown()). A machine that stops for 80 ms now and then, or TCP's usual pauses, are
// not stalls; a second without bytes in a 4 s transfer is, and so is a second at 1 % of its pace.
// The worse of the two is named.
struct Stall {
  double atMs = 0;   // from the first byte of the body
  double gapMs = 0;  // the time lost: the wait beyond the bytes' own time at the pace
};
// A window of 250 ms or a twentieth of the transfer, whichever is longer, that ran under a quarter
// of the transfer's median window rate, after the rate first came near that median (slow start is
// a ramp, not a stall); the slowest stretch of such windows, with the time it lost at the median.
std::optional<Stall> findSlowdown(const Timeline& timeline);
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
