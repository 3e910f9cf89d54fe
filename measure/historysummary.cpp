#include "measure/historysummary.h"

#include <QHash>

#include <algorithm>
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

}  // namespace

std::vector<HostSummary> summarizeByHost(const std::vector<LogRecord>& records, const QDateTime& now,
                                         int recentDays) {
  // As instants once: comparing a local date-time asks the system for the zone each time.
  const qint64 since = now.addDays(-recentDays).toMSecsSinceEpoch();
  const qint64 until = now.toMSecsSinceEpoch();
  std::vector<QString> order;
  std::map<QString, std::pair<std::vector<double>, std::vector<double>>> byHost;
  // A log holds a few URL pairs many times over; finding the host costs more than the rest.
  QHash<QString, QString> hostOf;
  for (const LogRecord& r : records) {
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
