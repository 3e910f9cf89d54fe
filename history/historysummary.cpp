#include "history/historysummary.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <map>

namespace qv {
namespace {

SpeedSummary summarize(std::vector<double> mbps) {
  SpeedSummary s;
  s.runs = static_cast<int>(mbps.size());
  if (mbps.empty()) return s;
  std::sort(mbps.begin(), mbps.end());
  s.slowest = mbps.front();
  s.fastest = mbps.back();
  const size_t mid = mbps.size() / 2;
  s.median = mbps.size() % 2 ? mbps[mid] : (mbps[mid - 1] + mbps[mid]) / 2;
  return s;
}

// The figures of values[from, to) without sorting them: the median by selection.
SpeedSummary summarizeRange(std::vector<double>& scratch, const std::pair<qint64, double>* from,
                            const std::pair<qint64, double>* to) {
  scratch.clear();
  for (auto it = from; it != to; ++it) scratch.push_back(it->second);
  SpeedSummary s;
  s.runs = static_cast<int>(scratch.size());
  if (scratch.empty()) return s;
  const auto [lo, hi] = std::minmax_element(scratch.begin(), scratch.end());
  s.slowest = *lo;
  s.fastest = *hi;
  const auto mid = scratch.begin() + static_cast<std::ptrdiff_t>(scratch.size() / 2);
  std::nth_element(scratch.begin(), mid, scratch.end());
  s.median = scratch.size() % 2 ? *mid : (*std::max_element(scratch.begin(), mid) + *mid) / 2;
  return s;
}

// Sorts what came and merges it behind the sorted rest: a follow adds one, a first read all. The
// order among equal keys does not matter: a summary takes values of a range, not their order.
template <typename T, typename Less>
void mergeIn(std::vector<T>& sorted, std::vector<T>& added, Less less) {
  if (added.empty()) return;
  std::sort(added.begin(), added.end(), less);
  if (sorted.empty()) {
    // A first read of a million entries: neither a copy of them nor a buffer to merge in.
    sorted.swap(added);
    return;
  }
  const auto middle = static_cast<std::ptrdiff_t>(sorted.size());
  // Grown by a quarter, not doubled: a large log is merged in a few big pieces as it is read.
  if (sorted.capacity() < sorted.size() + added.size())
    sorted.reserve(sorted.size() + added.size() + sorted.size() / 4);
  sorted.insert(sorted.end(), added.begin(), added.end());
  std::inplace_merge(sorted.begin(), sorted.begin() + middle, sorted.end(), less);
  // A piece of a large read leaves no room behind it; a follow's one entry keeps its little.
  if (added.capacity() > 4096) {
    added = {};
  } else {
    added.clear();
  }
}

}  // namespace

void HostSummarizer::clear() {
  hosts_.clear();
  index_.clear();
}

void HostSummarizer::add(const QString& host, double mbps, std::optional<qint64> atMs) {
  if (std::isnan(mbps)) return;  // a run without a download (an upload alone)
  // Callers pass the same few host strings over and over: where the text lies finds it without a hash.
  const auto same = std::find_if(hosts_.begin(), hosts_.begin() + std::min<std::ptrdiff_t>(8, std::ssize(hosts_)),
                                 [&](const Host& h) { return h.host.constData() == host.constData(); });
  qsizetype at = same - hosts_.begin();
  if (same == hosts_.begin() + std::min<std::ptrdiff_t>(8, std::ssize(hosts_))) {
    auto it = index_.constFind(host);
    if (it == index_.cend()) {
      it = index_.insert(host, static_cast<qsizetype>(hosts_.size()));
      hosts_.push_back({host, {}, {}, {}, {}});
    }
    at = *it;
  }
  Host& h = hosts_[static_cast<size_t>(at)];
  h.newValues.push_back(mbps);
  if (atMs) h.newTimes.emplace_back(*atMs, mbps);
}

std::vector<HostSummary> HostSummarizer::summarize(const QDateTime& now, int recentDays) {
  const qint64 since = now.addDays(-recentDays).toMSecsSinceEpoch();
  const qint64 until = now.toMSecsSinceEpoch();
  std::vector<HostSummary> out;
  std::vector<double> scratch;
  for (Host& h : hosts_) {
    mergeIn(h.byValue, h.newValues, std::less<double>());
    mergeIn(h.byTime, h.newTimes, [](const auto& a, const auto& b) { return a.first < b.first; });
    SpeedSummary all;
    all.runs = static_cast<int>(h.byValue.size());
    if (!h.byValue.empty()) {
      const size_t mid = h.byValue.size() / 2;
      all.slowest = h.byValue.front();
      all.fastest = h.byValue.back();
      all.median = h.byValue.size() % 2 ? h.byValue[mid] : (h.byValue[mid - 1] + h.byValue[mid]) / 2;
    }
    auto byTime = [](const std::pair<qint64, double>& p, qint64 t) { return p.first < t; };
    const auto from = std::lower_bound(h.byTime.begin(), h.byTime.end(), since, byTime);
    const auto to = std::upper_bound(h.byTime.begin(), h.byTime.end(), until,
                                     [](qint64 t, const std::pair<qint64, double>& p) { return t < p.first; });
    out.push_back({h.host, all, summarizeRange(scratch, std::to_address(from), std::to_address(to))});
  }
  return out;
}

std::vector<HostSummary> summarizeByHost(const std::vector<LogRecord>& records, const QDateTime& now, int recentDays) {
  // As instants once: comparing a local date-time asks the system for the zone each time.
  const qint64 since = now.addDays(-recentDays).toMSecsSinceEpoch();
  const qint64 until = now.toMSecsSinceEpoch();
  std::vector<QString> order;
  std::map<QString, std::pair<std::vector<double>, std::vector<double>>> byHost;
  // A log holds a few URL pairs many times over; finding the host costs more than the rest.
  QHash<QString, QString> hostOf;
  for (const LogRecord& r : records) {
    if (!r.hasDownload()) continue;
    auto known = hostOf.constFind(r.url1);
    if (known == hostOf.cend()) known = hostOf.insert(r.url1, r.host());
    const QString& host = *known;
    auto [it, added] = byHost.try_emplace(host);
    if (added) order.push_back(host);
    it->second.first.push_back(r.mbps);
    if (r.time) {
      const qint64 at = r.time->toMSecsSinceEpoch();
      if (at >= since && at <= until) it->second.second.push_back(r.mbps);
    }
  }
  std::vector<HostSummary> out;
  for (const QString& host : order) {
    auto& [all, recent] = byHost[host];
    out.push_back({host, summarize(std::move(all)), summarize(std::move(recent))});
  }
  return out;
}

}  // namespace qv
