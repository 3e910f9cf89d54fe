#include "measure/interval.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace qv {
namespace {

// The continued fraction of the regularized incomplete beta function I_x(a, b) (DLMF 8.17.22),
// evaluated by the modified Lentz method; it converges fast for x < (a + 1) / (a + b + 2).
double betaFraction(double a, double b, double x) {
  constexpr double kTiny = 1e-300;
  const auto nonZero = [](double v) { return std::fabs(v) < kTiny ? kTiny : v; };
  double c = 1;
  double d = 1 / nonZero(1 - (a + b) * x / (a + 1));
  double f = d;
  for (int m = 1; m <= 500; ++m) {
    const double even = m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m));
    d = 1 / nonZero(1 + even * d);
    c = nonZero(1 + even / c);
    f *= c * d;
    const double odd = -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1));
    d = 1 / nonZero(1 + odd * d);
    c = nonZero(1 + odd / c);
    const double step = c * d;
    f *= step;
    if (std::fabs(step - 1) < 1e-15) break;
  }
  return f;
}

double incompleteBeta(double a, double b, double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const double front =
      std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
  if (x < (a + 1) / (a + b + 2)) return front * betaFraction(a, b, x) / a;
  return 1 - front * betaFraction(b, a, 1 - x) / b;
}

// P(|T| > t) for Student's t with df degrees of freedom, and the density of T at t.
double twoSidedTail(double t, double df) { return incompleteBeta(df / 2, 0.5, df / (df + t * t)); }

double density(double t, double df) {
  return std::exp(std::lgamma((df + 1) / 2) - std::lgamma(df / 2) - (df + 1) / 2 * std::log1p(t * t / df)) /
         std::sqrt(df * M_PI);
}

}  // namespace

double studentT95(double df) {
  if (!(df > 0)) return std::numeric_limits<double>::infinity();
  constexpr double kAlpha = 0.05;
  // Cornish-Fisher from the normal point: close for large df, below the point for small ones.
  // Newton's steps on the tail, kept inside a bracket, then close in from wherever that lands.
  const double z = 1.959963984540054;
  double t = z + (z * z * z + z) / (4 * df);
  double lo = z;
  double hi = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 200; ++i) {
    const double tail = twoSidedTail(t, df);
    if (tail > kAlpha) {
      lo = t;
    } else {
      hi = t;
    }
    double next = t + (tail - kAlpha) / (2 * density(t, df));
    if (!(next > lo && next < hi)) next = std::isinf(hi) ? 2 * lo : (lo + hi) / 2;
    if (std::fabs(next - t) <= 1e-12 * t) return next;
    t = next;
  }
  return t;
}

double welchDegreesOfFreedom(double v1, int n1, double v2, int n2) {
  const double sum = v1 + v2;
  // No spread at all: the interval is a point whatever t is.
  if (!(sum > 0)) return n1 + n2 - 2;
  return sum * sum / (v1 * v1 / (n1 - 1) + v2 * v2 / (n2 - 1));
}

std::optional<SpeedInterval> fitInterval(const MeasurementTable& t) {
  const double dx = static_cast<double>(t.Bytes[0]) - static_cast<double>(t.Bytes[1]);
  int n[2];
  double mean[2] = {0, 0};
  double varianceOfMean[2] = {0, 0};
  for (int u = 0; u < 2; ++u) {
    n[u] = static_cast<int>(t.ReceiveMs[u].size());
    if (n[u] < 2) return std::nullopt;
    for (const auto ms : t.ReceiveMs[u]) mean[u] += static_cast<double>(ms);
    mean[u] /= n[u];
    double ss = 0;
    for (const auto ms : t.ReceiveMs[u]) ss += std::pow(static_cast<double>(ms) - mean[u], 2);
    varianceOfMean[u] = ss / (n[u] - 1) / n[u];
  }
  if (dx == 0) return std::nullopt;
  // ms per byte
  const double slope = (mean[0] - mean[1]) / dx;
  if (!(slope > 0)) return std::nullopt;
  const double se = std::sqrt(varianceOfMean[0] + varianceOfMean[1]) / std::fabs(dx);
  const double h = studentT95(welchDegreesOfFreedom(varianceOfMean[0], n[0], varianceOfMean[1], n[1])) * se;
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
