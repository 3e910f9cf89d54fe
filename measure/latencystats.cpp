#include "measure/latencystats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qv {

namespace {

std::vector<double> sorted(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

std::optional<double> median(const std::vector<double>& ms) {
  if (ms.empty()) return std::nullopt;
  const std::vector<double> s = sorted(ms);
  const std::size_t n = s.size();
  return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

std::optional<double> percentile(const std::vector<double>& ms, double p) {
  if (ms.empty() || !(p >= 0 && p <= 1)) return std::nullopt;
  const std::vector<double> s = sorted(ms);
  // The tolerance keeps a product such as 0.29 * 100 = 28.999999999999996 on its whole rank.
  const double rank = std::ceil(p * static_cast<double>(s.size()) - 1e-9);
  const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
  return s[std::min(index, s.size() - 1)];
}

std::optional<double> jitter(const std::vector<double>& ms) {
  if (ms.size() < 2) return std::nullopt;
  double sum = 0;
  for (std::size_t i = 1; i < ms.size(); ++i) sum += std::abs(ms[i] - ms[i - 1]);
  return sum / static_cast<double>(ms.size() - 1);
}

// draft-ietf-ippm-responsiveness (-06), section 5.3.1, "Aggregating the Measurements": the probe
// times are aggregated by "a single-sided trimmed mean at the TMP (Trimmed Mean Percentage -
// default to 95%) percentile". Only the top is trimmed: floor(n / 20) samples, none below 20.
std::optional<double> trimmedMean(const std::vector<double>& ms) {
  if (ms.empty()) return std::nullopt;
  const std::vector<double> s = sorted(ms);
  const std::size_t keep = s.size() - s.size() / 20;
  return std::accumulate(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(keep), 0.0) / static_cast<double>(keep);
}

std::optional<double> rpm(double trimmedMeanMs) {
  if (!(trimmedMeanMs > 0) || !std::isfinite(trimmedMeanMs)) return std::nullopt;
  return 60000 / trimmedMeanMs;
}

}  // namespace qv
