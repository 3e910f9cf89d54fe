#include "measure/latencyfigures.h"

#include "measure/latencystats.h"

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

bool bufferbloat(const std::optional<double>& idleMs, const std::optional<double>& loadedMs) {
  return idleMs && loadedMs && *loadedMs - *idleMs > kBufferbloatMs;
}

}  // namespace qv
