#include "measure/interval.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace qv {

double studentT95(int df) {
  // Two-sided 95 % points; beyond the table the normal quantile with a 1/df correction is within 0.1 %.
  static constexpr double kTable[] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
                                      2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
                                      2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
  if (df < 1) return std::numeric_limits<double>::infinity();
  if (df <= 30) return kTable[df - 1];
  return 1.959964 + 2.37 / df;
}

std::optional<SpeedInterval> fitInterval(const MeasurementTable& t) {
  const int n = t.rounds();
  const double dx = static_cast<double>(t.Bytes[0]) - static_cast<double>(t.Bytes[1]);
  if (n < 2 || dx == 0) return std::nullopt;
  double mean[2] = {0, 0};
  for (int u = 0; u < 2; ++u) {
    for (int r = 0; r < n; ++r) mean[u] += static_cast<double>(t.ReceiveMs[u][r]);
    mean[u] /= n;
  }
  double ss = 0;
  for (int u = 0; u < 2; ++u) {
    for (int r = 0; r < n; ++r) ss += std::pow(static_cast<double>(t.ReceiveMs[u][r]) - mean[u], 2);
  }
  const int df = 2 * n - 2;
  // ms per byte; sum of squares of sizes about their mean is 2n (dx/2)^2.
  const double slope = (mean[0] - mean[1]) / dx;
  if (!(slope > 0)) return std::nullopt;
  const double se = std::sqrt(ss / df / (n * dx * dx / 2));
  const double h = studentT95(df) * se;
  const auto kbps = [](double msPerByte) { return 1000.0 / msPerByte * 8 / 1024; };
  SpeedInterval out;
  const double estimate = kbps(slope);
  out.lowKbps = kbps(slope + h);
  out.highKbps = slope - h > 0 ? kbps(slope - h) : std::numeric_limits<double>::infinity();
  out.halfWidthPercent = std::max(estimate - out.lowKbps, out.highKbps - estimate) / estimate * 100;
  return out;
}

std::optional<double> medianRoundKbps(const MeasurementTable& t) {
  const double dx = static_cast<double>(t.Bytes[0]) - static_cast<double>(t.Bytes[1]);
  std::vector<double> kbps;
  for (int r = 0; r < t.rounds(); ++r) {
    const double dt = static_cast<double>(t.ReceiveMs[0][r] - t.ReceiveMs[1][r]);
    if (dt > 0 && dx > 0) kbps.push_back(dx / dt * 1000 * 8 / 1024);
  }
  if (kbps.empty()) return std::nullopt;
  std::sort(kbps.begin(), kbps.end());
  const std::size_t n = kbps.size();
  return n % 2 ? kbps[n / 2] : (kbps[n / 2 - 1] + kbps[n / 2]) / 2;
}

}  // namespace qv
