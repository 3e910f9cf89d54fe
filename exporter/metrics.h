#pragma once
// What the exporter's /metrics tells: the last run of each target (linerun/openmetrics.h), counters
// of runs by outcome and of bytes moved each way, and the exporter's own state. Rendering reads
// stored reports only: a scrape never waits for a measurement.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

#include "linerun/linereport.h"
#include "linerun/openmetrics.h"

namespace qv::cli {

class ExporterMetrics {
 public:
  explicit ExporterMetrics(QString version) : version_(std::move(version)) {}

  // The targets, in their order; a target that stays keeps its counters and last run.
  void setTargets(const QStringList& names);
  void record(const QString& target, const LineReport& report, const QString& outcome);
  void setReload(bool successful, qint64 atMs);
  // The exporter's own losses: JSON lines left out because stdout was not read, log entries that
  // could not be written.
  void setOutputDropped(quint64 lines) { outputDropped_ = lines; }
  void addLogWriteFailure() { ++logWritesFailed_; }
  // Every target has ended a run since it was configured.
  bool allRan() const;
  QStringList waiting() const;

  QByteArray render(Exposition flavour) const;

 private:
  struct Target {
    std::optional<LineReport> last;
    QString lastOutcome;
    QMap<QString, quint64> runs;  // by outcome
    double received = 0;          // bytes on the wire, everything the runs moved
    double sent = 0;
  };
  QString version_;
  QStringList order_;
  QMap<QString, Target> targets_;
  bool reloadOk_ = true;
  qint64 reloadAtMs_ = 0;
  quint64 outputDropped_ = 0;
  quint64 logWritesFailed_ = 0;
};

}  // namespace qv::cli
