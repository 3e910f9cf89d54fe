#pragma once
// Figures of the history per host: how many runs, fastest, median and slowest estimate.
#include <QDateTime>
#include <QString>

#include <vector>

#include "measure/historylog.h"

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

}  // namespace qv
