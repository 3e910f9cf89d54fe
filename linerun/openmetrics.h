#pragma once
// Runs as Prometheus reads them. Names in base units with the conventional suffixes, one sample
// per target and family, the outcome as a state set (a gauge per outcome, 1 for the run's own) so
// an alert can match it without knowing the other words.
//
// Two flavours of the same families: OpenMetrics (what `measure --format openmetrics` writes and
// what the exporter answers a scraper that asks for it) and the older text format 0.0.4 (what
// promtool and a plain curl get). Without counters they are the same bytes but for the final
// `# EOF`, which the older parser takes for a comment: node_exporter's textfile collector reads
// the OpenMetrics file as it is.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

#include "linerun/linereport.h"

namespace qv::cli {

enum class Exposition { OpenMetrics, Text };

// The content type to answer with.
QByteArray contentType(Exposition flavour);
// The flavour for a request's Accept header: OpenMetrics when the scraper names it.
Exposition negotiate(const QByteArray& accept);

using Labels = std::vector<std::pair<QByteArray, QString>>;

class ExpositionWriter {
 public:
  explicit ExpositionWriter(Exposition flavour) : flavour_(flavour) {}

  // Opens a family: type "gauge" or "counter". A counter's name is given without `_total`; its
  // samples are written with sample(name + "_total", ...). unit: the suffix the name ends with,
  // or empty.
  void family(const QByteArray& name, const QByteArray& type, const QByteArray& unit, const QByteArray& help);
  void sample(const QByteArray& name, const Labels& labels, double value);
  // The exposition, `# EOF` closing an OpenMetrics one.
  QByteArray finish();

 private:
  Exposition flavour_;
  QByteArray out_;
};

// The outcomes of the state set: the result words of the JSON output and "timeout" (the exporter
// cut a run short).
const QStringList& outcomeNames();
// The codes of the warnings a run can give (DirectionReport::warnings), each a series of its own.
const QStringList& warningCodes();

// The last run of a target. outcome: resultName(report) unless the exporter says otherwise.
struct LastRun {
  QString target;
  const LineReport* report = nullptr;
  QString outcome;
};

// The families of the last run of each target, in the given order.
void writeLastRuns(ExpositionWriter& w, const std::vector<LastRun>& runs);

// The speed as the exposition gives it, in bytes per second (Prometheus's base unit, promtool
// refuses bits): from the estimate's kbps, which count 1024 bits to the kilobit, kbps * 1024 / 8.
// Exact in binary, so the figure is the estimate's own and not a rounded kbps times 1000.
double bytesPerSecond(double kbps);

// One run, OpenMetrics, for `measure --format openmetrics` and the textfile collector.
QByteArray openMetricsRun(const LineReport& report, const QString& target);

}  // namespace qv::cli
