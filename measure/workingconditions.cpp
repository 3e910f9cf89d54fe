/*
 * Computes the working-conditions phase as a state machine. The caller feeds probe replies as they
 * come in and calls endInterval() once each interval ends. While in the Goodput stage it asks for
 * one more connection each interval until the goodput moving averages are stable or the stage's
 * time runs out. The Responsiveness stage then collects an rpm figure every interval until that
 * series is stable or its time runs out, and the machine reaches Done. result() reports on the
 * last MAD intervals.
 */
#include "measure/workingconditions.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "measure/interval.h"

namespace qv {

const char* confidenceName(Confidence c) {
  switch (c) {
    case Confidence::Low: return "low";
    case Confidence::Medium: return "medium";
    case Confidence::High: return "high";
  }
  return "low";
}

std::optional<double> trimmedMeanAt(const std::vector<double>& ms, double percent) {
  if (ms.empty()) return std::nullopt;
  std::vector<double> s = ms;
  std::sort(s.begin(), s.end());
  // Whole samples only: floor of the share dropped, so fewer than 1/(1 - TMP) samples keep all.
  const auto drop = static_cast<std::size_t>(std::floor(static_cast<double>(s.size()) * (100 - percent) / 100 + 1e-9));
  // At least one sample is always kept, the fastest one.
  const std::size_t keep = s.size() - std::min(drop, s.size() - 1);
  return std::accumulate(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(keep), 0.0) / static_cast<double>(keep);
}

bool stableSeries(const std::vector<double>& values, int count, double tolerancePercent) {
  // Population standard deviation of the last count values. For example 100, 102, 98, 100 gives sd
  // ≈ 1.41, which is within 5 % of 100 (that is 5), so the series is stable.
  if (count < 2 || values.size() < static_cast<std::size_t>(count)) return false;
  const auto from = values.end() - count;
  const double mean = std::accumulate(from, values.end(), 0.0) / count;
  double squares = 0;
  for (auto it = from; it != values.end(); ++it) squares += (*it - mean) * (*it - mean);
  const double sd = std::sqrt(squares / count);
  // A latest value of zero or below is never stable, because the tolerance would be zero or
  // negative.
  return values.back() > 0 && sd <= values.back() * tolerancePercent / 100;
}

Responsiveness responsivenessOf(const std::vector<ForeignProbe>& foreign, const std::vector<double>& selfMs,
                                double trimmedPercent) {
  std::vector<double> tcp, tls, http;
  for (const ForeignProbe& f : foreign) {
    if (f.lost) continue;
    if (f.tcpMs >= 0) tcp.push_back(f.tcpMs);
    // Per round trip: 40 ms over 2 round trips counts as 20 ms. A round-trip count below 1 is
    // treated as 1.
    if (f.tlsMs >= 0) tls.push_back(f.tlsMs / std::max(1, f.tlsRoundTrips));
    if (f.httpMs >= 0) http.push_back(f.httpMs);
  }
  Responsiveness r;
  r.tcpMs = trimmedMeanAt(tcp, trimmedPercent);
  r.tlsMs = trimmedMeanAt(tls, trimmedPercent);
  r.httpMs = trimmedMeanAt(http, trimmedPercent);
  r.selfMs = trimmedMeanAt(selfMs, trimmedPercent);
  // Milliseconds per round become rounds per minute, so 50 ms gives 1200; a zero or negative time
  // gives none.
  const auto perMinute = [](double ms) { return ms > 0 ? std::optional<double>(60000 / ms) : std::nullopt; };
  if (r.selfMs) r.loadedRpm = perMinute(*r.selfMs);
  // Without both TCP and HTTP trimmed means there is no foreign figure, and therefore no rpm, even
  // when self probes exist.
  if (!r.tcpMs || !r.httpMs) return r;
  // Foreign probes weigh half, split evenly among their kinds: three with TLS, two without.
  const double foreignMean = r.tlsMs ? (*r.tcpMs + *r.tlsMs + *r.httpMs) / 3 : (*r.tcpMs + *r.httpMs) / 2;
  r.foreignRpm = perMinute(foreignMean);
  // For example tcp 30 ms, http 50 ms, no TLS and self 20 ms give a foreign mean of 40, and (40 +
  // 20) / 2 = 30 ms gives 2000 rpm.
  r.rpm = r.selfMs ? perMinute(foreignMean / 2 + *r.selfMs / 2) : r.foreignRpm;
  return r;
}

WorkingConditions::WorkingConditions(WorkingParameters p) : p_(p) {}

void WorkingConditions::addForeign(const ForeignProbe& probe) {
  if (probe.lost) ++lost_;
  // A reply that comes after the end belongs to the last interval: the probe was sent under load.
  (stage_ == Stage::Done && !intervals_.empty() ? intervals_.back() : current_).foreign.push_back(probe);
}

void WorkingConditions::addSelf(double rttMs) {
  if (rttMs > 0) current_.self.push_back(rttMs);
}

int WorkingConditions::intervalsPerStage() const {
  // Ceiling division: a stage limit of 10'500 ms with 1'000 ms intervals allows 11 intervals, and
  // never fewer than 1.
  return std::max(1, (p_.stageLimitMs + p_.intervalMs - 1) / std::max(1, p_.intervalMs));
}

Responsiveness WorkingConditions::windowResponsiveness() const {
  std::vector<ForeignProbe> foreign;
  std::vector<double> self;
  const std::size_t n = std::min(intervals_.size(), static_cast<std::size_t>(p_.movingAverage));
  for (auto it = intervals_.end() - static_cast<std::ptrdiff_t>(n); it != intervals_.end(); ++it) {
    foreign.insert(foreign.end(), it->foreign.begin(), it->foreign.end());
    self.insert(self.end(), it->self.begin(), it->self.end());
  }
  return responsivenessOf(foreign, self, p_.trimmedPercent);
}

int WorkingConditions::endInterval(const std::vector<std::int64_t>& bytes, std::int64_t lengthNs) {
  // Once Done, intervals are neither recorded nor judged.
  if (stage_ == Stage::Done) return 0;
  const std::int64_t sum = std::accumulate(bytes.begin(), bytes.end(), std::int64_t{0});
  // Bytes per second, so 2'000'000 bytes over 1e9 ns gives 2e6. A zero length gives 0.
  current_.goodput = lengthNs > 0 ? static_cast<double>(sum) * 1e9 / static_cast<double>(lengthNs) : 0;
  current_.connections = static_cast<int>(bytes.size());
  intervals_.push_back(std::move(current_));
  current_ = {};
  const int mad = p_.movingAverage;
  // The first average appears at interval MAD, so stability needs MAD averages: with MAD 4 it
  // comes at interval 7 at the earliest.
  if (intervals_.size() >= static_cast<std::size_t>(mad)) {
    double s = 0;
    for (auto it = intervals_.end() - mad; it != intervals_.end(); ++it) s += it->goodput;
    goodputAverages_.push_back(s / mad);
  }
  const int inStage = static_cast<int>(intervals_.size()) - stageStart_;
  if (stage_ == Stage::Goodput) {
    goodputStable_ = stableSeries(goodputAverages_, mad, p_.stabilityTolerance);
    if (goodputStable_ || inStage >= intervalsPerStage()) {
      // The interval that settled goodput already counts towards responsiveness.
      stage_ = Stage::Responsiveness;
      // The new stage starts from the last interval, so its limit and its windows count that
      // interval as the stage's first.
      stageStart_ = static_cast<int>(intervals_.size()) - 1;
    } else {
      // One connection is added while fewer than maxConnections were live and the server has not
      // refused more.
      const bool room = static_cast<int>(bytes.size()) < p_.maxConnections && !noMore_;
      return room ? 1 : 0;
    }
  }
  const Responsiveness r = windowResponsiveness();
  rpmAverages_.push_back(r.rpm.value_or(0));
  responsivenessStable_ = stableSeries(rpmAverages_, mad, p_.stabilityTolerance);
  if (responsivenessStable_ || static_cast<int>(intervals_.size()) - stageStart_ >= intervalsPerStage()) {
    stage_ = Stage::Done;
  }
  return 0;
}

void WorkingConditions::stop() {
  stopped_ = true;
  stage_ = Stage::Done;
}

int probeIntervalMs(const WorkingParameters& p, double goodputBytesPerSec, std::int64_t bytesPerProbe) {
  const int fastest = std::max(1, 1000 / std::max(1, p.maxProbesPerSecond));
  // The negated test also sends NaN here: with no goodput, probes are one an interval but never
  // closer than 1000 / MNP ms.
  if (!(goodputBytesPerSec > 0)) return std::max(fastest, p.intervalMs);
  // For example 10'000 bytes a probe, with 5 % of 1e6 bytes/s (50'000 bytes/s) gives 200 ms, which
  // is then clamped between 10 ms and the interval length.
  const double ms = static_cast<double>(bytesPerProbe) * 1000 / (goodputBytesPerSec * p.probeSharePercent / 100);
  return std::clamp(static_cast<int>(std::ceil(ms)), fastest, std::max(fastest, p.intervalMs));
}

int WorkingConditions::probeIntervalMs(std::int64_t bytesPerProbe) const {
  return qv::probeIntervalMs(p_, intervals_.empty() ? 0 : intervals_.back().goodput, bytesPerProbe);
}

WorkingResult WorkingConditions::result() const {
  WorkingResult w;
  w.intervals = static_cast<int>(intervals_.size());
  w.goodputStable = goodputStable_;
  w.responsivenessStable = responsivenessStable_;
  w.stoppedEarly = stopped_;
  w.probesLost = lost_;
  if (intervals_.empty()) return w;
  const std::size_t n = std::min(intervals_.size(), static_cast<std::size_t>(p_.movingAverage));
  std::vector<double> g;
  for (auto it = intervals_.end() - static_cast<std::ptrdiff_t>(n); it != intervals_.end(); ++it) {
    g.push_back(it->goodput);
    for (const ForeignProbe& f : it->foreign) {
      if (!f.lost && f.tcpMs >= 0) w.loadedTcpMs.push_back(f.tcpMs);
    }
  }
  const double mean = std::accumulate(g.begin(), g.end(), 0.0) / static_cast<double>(g.size());
  w.goodputBytesPerSec = mean;
  w.lowBytesPerSec = w.highBytesPerSec = mean;
  if (g.size() >= 2) {
    double squares = 0;
    for (double x : g) squares += (x - mean) * (x - mean);
    // Standard error from the sample variance (n − 1) over n, for example for the four
    // moving-window goodputs.
    const double se = std::sqrt(squares / static_cast<double>(g.size() - 1) / static_cast<double>(g.size()));
    const double half = studentT95(static_cast<double>(g.size() - 1)) * se;
    // The lower bound is held at zero, never negative.
    w.lowBytesPerSec = std::max(0.0, mean - half);
    w.highBytesPerSec = mean + half;
  }
  w.connections = intervals_.back().connections;
  w.responsiveness = windowResponsiveness();
  const int stable = (goodputStable_ ? 1 : 0) + (responsivenessStable_ ? 1 : 0);
  // Stopping forces Low. Otherwise the confidence is Medium with one stable series and High with
  // both.
  w.confidence = stopped_ || stable == 0 ? Confidence::Low : stable == 1 ? Confidence::Medium : Confidence::High;
  return w;
}

}  // namespace qv
