#pragma once
// Figures of the history per host: how many runs, fastest, median and slowest estimate. Only runs
// with a download estimate count: an upload alone has none to rank.
#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

#include "history/historylog.h"

namespace qv {

struct SpeedSummary {
  int runs = 0;
  double fastest = 0;  // Mbps
  double median = 0;
  double slowest = 0;
};

struct HostSummary {
  QString host;
  SpeedSummary all;
  SpeedSummary recent;  // runs whose time lies within the last recentDays before now
};

// Hosts in the order of their first entry. Entries without a readable time count only in all.
std::vector<HostSummary> summarizeByHost(const std::vector<LogRecord>& records, const QDateTime& now,
                                         int recentDays = 30);

// The same figures for a log that grows: entries are added as they come, and a summary costs
// little more than the recent entries of each host, not a walk and a sort over all of them.
class HostSummarizer {
 public:
  void clear();
  void add(const QString& host, double mbps, std::optional<qint64> atMs);
  // Hosts in the order of their first entry, as summarizeByHost gives them.
  std::vector<HostSummary> summarize(const QDateTime& now, int recentDays = 30);

 private:
  struct Host {
    QString host;
    std::vector<double> byValue;                    // every speed, ascending
    std::vector<std::pair<qint64, double>> byTime;  // timed speeds, in time order
    std::vector<double> newValues;                  // added since the last summary, merged in then
    std::vector<std::pair<qint64, double>> newTimes;
  };
  std::vector<Host> hosts_;
  QHash<QString, qsizetype> index_;
};

}  // namespace qv
