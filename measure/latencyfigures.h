#pragma once
// The figures a run's latency probes give (download and upload together), and the rule that calls
// the latency under load bufferbloat. Times in milliseconds; nullopt where the probes cannot tell.
#include <cstddef>
#include <optional>
#include <vector>

namespace qv {

struct LatencyFigures {
  std::optional<double> idleMs;  // median handshake at rest
  std::optional<double> jitterMs;
  int idleSamples = 0;
  int probeLost = 0;
  // The first probes at rest that met a queue left from before (a previous run's load still
  // draining): left out of idleMs and jitterMs (and of idleSamples).
  int idleQueued = 0;
  std::optional<double> loadedDownloadMs;
  std::optional<double> loadedDownloadP90Ms;
  std::optional<double> loadedUploadMs;
  std::optional<double> loadedUploadP90Ms;
  std::optional<double> downloadRpm;
  std::optional<double> uploadRpm;
  bool any() const { return idleSamples > 0 || probeLost > 0 || loadedDownloadMs || loadedUploadMs; }
};

// `idleMs`: the probes at rest that were answered, in order; `lost` those that were not. The
// loaded handshakes of a direction that did not run are null.
LatencyFigures latencyFigures(const std::vector<double>& idleMs, int lost, const std::vector<double>* loadedDownloadMs,
                              const std::vector<double>* loadedUploadMs);

// Whether a handshake is back near the latency at rest: no more than half of it, and 2 ms, above.
bool nearRest(double handshakeMs, double restMs);

// How many of the first probes at rest met a queue left from before: those before the first one
// near the highest of the later half (the probes of a line at rest from the start, jitter and
// all, are near it), when they are two or more.
std::size_t queuedAtStart(const std::vector<double>& idleMs);

// Under load the probes climb while the queue fills, then level off. Levelled: the median of the
// last `window` answered probes is no more than 10 % (and 2 ms) above the median of the `window`
// before them. Returns where those 2 x `window` probes begin in `handshakeMs` (in the order the
// probes started), nullopt while they still climb or are too few to tell.
std::optional<std::size_t> levelledFrom(const std::vector<double>& handshakeMs, std::size_t window = 5);

// Loaded latency more than this above the latency at rest is a queue the transfer filled.
inline constexpr double kBufferbloatMs = 100;
bool bufferbloat(const std::optional<double>& idleMs, const std::optional<double>& loadedMs);

}  // namespace qv
