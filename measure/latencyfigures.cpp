/*
 * Turns one run's probe times into LatencyFigures. Idle probes first lose any leading queue
 * (queuedAtStart), and the rest give the median and jitter. Each loaded direction that ran gives
 * its median, its 90th percentile and round trips per minute from its trimmed mean. The helpers
 * below judge when a handshake is back near rest, when loaded probes have levelled off, and when
 * the latency under load is bufferbloat.
 */
#include "measure/latencyfigures.h"

#include "measure/latencystats.h"

#include <algorithm>

namespace qv {

LatencyFigures latencyFigures(const std::vector<double>& idleMs, int lost, const std::vector<double>* loadedDownloadMs,
                              const std::vector<double>* loadedUploadMs) {
  LatencyFigures l;
  l.probeLost = lost;
  // The queued leading samples are cut before the median and jitter are taken, so a queue still
  // draining from before does not raise the idle figures.
  const std::size_t queued = queuedAtStart(idleMs);
  const std::vector<double> rest(idleMs.begin() + std::ptrdiff_t(queued), idleMs.end());
  l.idleQueued = static_cast<int>(queued);
  l.idleSamples = static_cast<int>(rest.size());
  l.idleMs = median(rest);
  l.jitterMs = jitter(rest);
  const auto loaded = [](const std::vector<double>& v, std::optional<double>& med, std::optional<double>& p90,
                         std::optional<double>& rpmOut) {
    med = median(v);
    p90 = percentile(v, 0.9);
    // rpm is set only when the trimmed mean exists, which means the samples are not empty; rpm()
    // itself still refuses a mean that is not positive and finite.
    if (const auto m = trimmedMean(v)) rpmOut = rpm(*m);
  };
  if (loadedDownloadMs) loaded(*loadedDownloadMs, l.loadedDownloadMs, l.loadedDownloadP90Ms, l.downloadRpm);
  if (loadedUploadMs) loaded(*loadedUploadMs, l.loadedUploadMs, l.loadedUploadP90Ms, l.uploadRpm);
  return l;
}

// The allowance is half the rest latency, but never under 2 ms. Rest 10 ms allows up to 15 ms;
// rest 2 ms allows up to 4 ms.
bool nearRest(double handshakeMs, double restMs) { return handshakeMs <= restMs + std::max(0.5 * restMs, 2.0); }

std::size_t queuedAtStart(const std::vector<double>& idleMs) {
  // With fewer than four samples, nothing is counted as queued.
  if (idleMs.size() < 4) return 0;
  // The later half's highest: a line's own jitter is no queue.
  const double rest = *std::max_element(idleMs.begin() + std::ptrdiff_t(idleMs.size() / 2), idleMs.end());
  // The later half's maximum is itself near rest, so the scan always stops by then. Example: 80,
  // 60, 12, 10, 11, 9 gives rest 11 and a bound of 16.5, so the scan stops at 12 and returns 2.
  std::size_t i = 0;
  while (i < idleMs.size() && !nearRest(idleMs[i], rest)) ++i;
  // A queue drains over more than one probe's interval; one slow first handshake is the machine
  // (a cold name lookup or cache), not the line.
  return i >= 2 ? i : 0;
}

std::optional<std::size_t> levelledFrom(const std::vector<double>& handshakeMs, std::size_t window) {
  const std::size_t n = handshakeMs.size();
  // A window of 0 is refused, and so are fewer than two full windows of probes.
  if (window == 0 || n < 2 * window) return std::nullopt;
  const auto at = handshakeMs.end() - std::ptrdiff_t(window);
  const double before = *median(std::vector<double>(at - std::ptrdiff_t(window), at));
  const double last = *median(std::vector<double>(at, handshakeMs.end()));
  // Example: before 20 ms allows up to 22 ms, so 22.1 still climbs; before 50 ms allows up to 55
  // ms.
  if (last > before + std::max(0.1 * before, 2.0)) return std::nullopt;
  return n - 2 * window;
}

bool bufferbloat(const std::optional<double>& idleMs, const std::optional<double>& loadedMs) {
  // Both figures must exist, and the rise must be strictly more than kBufferbloatMs.
  return idleMs && loadedMs && *loadedMs - *idleMs > kBufferbloatMs;
}

}  // namespace qv
