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

// Under load the probes climb while the queue fills, then level off. Levelled: the median of the
// last `window` answered probes is no more than 10 % (and 2 ms) above the median of the `window`
// before them. Returns where those 2 x `window` probes begin in `handshakeMs` (in the order the
// probes started), nullopt while they still climb or are too few to tell.
std::optional<std::size_t> levelledFrom(const std::vector<double>& handshakeMs, std::size_t window = 5);

// Loaded latency more than this above the latency at rest is a queue the transfer filled.
inline constexpr double kBufferbloatMs = 100;
bool bufferbloat(const std::optional<double>& idleMs, const std::optional<double>& loadedMs);

}  // namespace qv
