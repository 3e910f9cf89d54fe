#include "measure/latencyfigures.h"

#include "measure/latencystats.h"

#include <algorithm>

namespace qv {

LatencyFigures latencyFigures(const std::vector<double>& idleMs, int lost, const std::vector<double>* loadedDownloadMs,
                              const std::vector<double>* loadedUploadMs) {
  LatencyFigures l;
  l.probeLost = lost;
  l.idleSamples = static_cast<int>(idleMs.size());
  l.idleMs = median(idleMs);
  l.jitterMs = jitter(idleMs);
  const auto loaded = [](const std::vector<double>& v, std::optional<double>& med, std::optional<double>& p90,
                         std::optional<double>& rpmOut) {
    med = median(v);
    p90 = percentile(v, 0.9);
    if (const auto m = trimmedMean(v)) rpmOut = rpm(*m);
  };
  if (loadedDownloadMs) loaded(*loadedDownloadMs, l.loadedDownloadMs, l.loadedDownloadP90Ms, l.downloadRpm);
  if (loadedUploadMs) loaded(*loadedUploadMs, l.loadedUploadMs, l.loadedUploadP90Ms, l.uploadRpm);
  return l;
}

std::optional<std::size_t> levelledFrom(const std::vector<double>& handshakeMs, std::size_t window) {
  const std::size_t n = handshakeMs.size();
  if (window == 0 || n < 2 * window) return std::nullopt;
  const auto at = handshakeMs.end() - std::ptrdiff_t(window);
  const double before = *median(std::vector<double>(at - std::ptrdiff_t(window), at));
  const double last = *median(std::vector<double>(at, handshakeMs.end()));
  if (last > before + std::max(0.1 * before, 2.0)) return std::nullopt;
  return n - 2 * window;
}

bool bufferbloat(const std::optional<double>& idleMs, const std::optional<double>& loadedMs) {
  return idleMs && loadedMs && *loadedMs - *idleMs > kBufferbloatMs;
}

}  // namespace qv
