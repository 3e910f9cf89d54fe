/*
 * Keeps per-target state for the exporter's metrics page and renders it on request. setTargets
 * fixes the target list and its order. record() folds each ended run into its target's last
 * report, outcome counts and byte totals. setReload and the output and log counters hold the
 * exporter's own state. render() walks order_, so every family lists targets in configured order,
 * and it looks each name up in targets_, which setTargets fills from the same names.
 */
#include "exporter/metrics.h"

using namespace Qt::StringLiterals;

namespace qv::cli {

void ExporterMetrics::setTargets(const QStringList& names) {
  QMap<QString, Target> next;
  for (const QString& name : names) {
    // value() gives a fresh Target for a new name, and the old one, with its counters and last
    // run, for a name that stays. Names that are gone are not carried into next.
    Target t = targets_.value(name);
    // Every outcome from the start: rate() and increase() see the first failure as a change.
    for (const QString& outcome : outcomeNames()) t.runs.insert(outcome, t.runs.value(outcome));
    next.insert(name, t);
  }
  targets_ = std::move(next);
  order_ = names;
}

void ExporterMetrics::record(const QString& target, const LineReport& report, const QString& outcome) {
  const auto it = targets_.find(target);
  if (it == targets_.end()) return;  // removed by a reload while it ran
  it->last = report;
  it->lastOutcome = outcome;
  // operator[] also inserts an outcome outside outcomeNames(), but render prints only the outcomes
  // in outcomeNames().
  it->runs[outcome] += 1;
  const WireBytes bytes = report.bytes();
  // Totals are doubles because samples are written as doubles: a run that received 1500 bytes
  // moves a total of 1000 to 2500.
  it->received += static_cast<double>(bytes.received);
  it->sent += static_cast<double>(bytes.sent);
}

void ExporterMetrics::setReload(bool successful, qint64 atMs) {
  reloadOk_ = successful;
  // A failed reload keeps the time of the last success, so the timestamp gauge moves only on
  // success; before any success it stays 0.
  if (successful) reloadAtMs_ = atMs;
}

bool ExporterMetrics::allRan() const { return waiting().isEmpty(); }

QStringList ExporterMetrics::waiting() const {
  QStringList names;
  for (const QString& name : order_) {
    // A target without a last report has not ended a run since it was added, so an empty list
    // makes allRan() true.
    if (!targets_.value(name).last) names << name;
  }
  return names;
}

QByteArray ExporterMetrics::render(Exposition flavour) const {
  ExpositionWriter w(flavour);
  std::vector<LastRun> runs;
  for (const QString& name : order_) {
    const Target& t = *targets_.find(name);
    // Pointers into targets_ stay valid while writing, because render is const and does not change
    // the map.
    if (t.last) runs.push_back({name, &*t.last, t.lastOutcome});
  }
  writeLastRuns(w, runs);
  w.family("quorvel_runs", "counter", "", "Runs ended since the exporter started, by target and outcome.");
  for (const QString& name : order_) {
    const Target& t = *targets_.find(name);
    // Every outcome is printed for every target, zeros included, matching the entries setTargets
    // inserted.
    for (const QString& outcome : outcomeNames()) {
      w.sample("quorvel_runs_total", {{"target", name}, {"outcome", outcome}},
               static_cast<double>(t.runs.value(outcome)));
    }
  }
  w.family("quorvel_downloaded_bytes", "counter", "bytes",
           "Bytes the runs received since the exporter started, on the wire: probes, timed transfers, repeats, the "
           "latency load and the replies to uploads.");
  for (const QString& name : order_) {
    w.sample("quorvel_downloaded_bytes_total", {{"target", name}}, targets_.find(name)->received);
  }
  w.family(
      "quorvel_uploaded_bytes", "counter", "bytes",
      "Bytes the runs sent since the exporter started, on the wire: requests, upload bodies and the latency load.");
  for (const QString& name : order_) {
    w.sample("quorvel_uploaded_bytes_total", {{"target", name}}, targets_.find(name)->sent);
  }
  w.family("quorvel_config_last_reload_successful", "gauge", "",
           "1 when the last reading of the configuration (at start or on SIGHUP) succeeded.");
  w.sample("quorvel_config_last_reload_successful", {}, reloadOk_ ? 1 : 0);
  w.family("quorvel_config_last_reload_success_timestamp_seconds", "gauge", "seconds",
           "When the configuration was last read successfully, in seconds since the epoch.");
  // Milliseconds to seconds: 1500 becomes 1.5.
  w.sample("quorvel_config_last_reload_success_timestamp_seconds", {}, static_cast<double>(reloadAtMs_) / 1000.0);
  w.family("quorvel_output_lines_dropped", "counter", "",
           "JSON lines left out because standard output was not read (a full pipe) or could not be written.");
  // The stored value is replaced by setOutputDropped rather than added to, so the caller passes a
  // running total.
  w.sample("quorvel_output_lines_dropped_total", {}, static_cast<double>(outputDropped_));
  w.family("quorvel_log_writes_failed", "counter", "", "Runs whose entry could not be written to the --log file.");
  w.sample("quorvel_log_writes_failed_total", {}, static_cast<double>(logWritesFailed_));
  w.family("quorvel_build_info", "gauge", "", "The exporter's version; always 1.");
  w.sample("quorvel_build_info", {{"version", version_}}, 1);
  return w.finish();
}

}  // namespace qv::cli
