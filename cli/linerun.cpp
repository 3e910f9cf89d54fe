/*
 * Runs one measurement line: the download through runOne, then, when an upload URL is given, the
 * upload through runOne with whatever byte budget the download left. The two are joined into one
 * report, with the upload's report attached.
 */
#include "cli/linerun.h"

#include <QFile>

namespace qv::cli {

MeasureReport measureLine(const LineRequest& request, const std::function<MeasureReport(const MeasureOptions&)>& runOne,
                          const std::function<bool()>& stopped) {
  const MeasureOptions& options = request.options;
  const bool uploadOnly = options.url1.isEmpty();
  const bool upload = !request.uploadUrl.isEmpty();
  MeasureReport report;
  if (uploadOnly) {
    report.uploadOnly = true;
  } else {
    MeasureOptions down = options;
    // Both directions share the budget: a fitted download leaves the upload at least half of it.
    if (upload) down.maxBytes = options.maxBytes / 2;
    report = runOne(down);
  }
  // An upload-only line always tries the upload. After a download, the upload is skipped once
  // stopped() reports true.
  if (upload && (uploadOnly || !stopped())) {
    MeasureOptions up = options;
    up.url1 = up.url2 = request.uploadUrl;
    up.oneUrl = true;
    up.upload = true;
    up.logFile.clear();
    up.idleLatency = uploadOnly && options.idleLatency;
    // The rest of the shared budget: with maxBytes 1000 and a download that moved 400, the upload
    // may move 600.
    up.maxBytes = options.maxBytes - report.bytesMoved;
    up.afterWork = !uploadOnly && options.loadedLatency;
    // The download's idle latency figure is passed on, so the upload can use it.
    if (!uploadOnly) up.restMs = latencyFigures(report).idleMs;
    // stopped() is asked again here, so a stop that comes after the check above still skips the
    // upload.
    MeasureReport u = stopped() ? MeasureReport{} : runOne(up);
    // With no download, the upload's identity, outcome and idle samples become the main report's.
    if (uploadOnly) {
      report.url1 = report.url2 = u.url1;
      report.rounds = u.rounds;
      report.started = u.started;
      report.startedText = u.startedText;
      report.host = u.host;
      report.stop = u.stop;
      report.error = u.error;
      report.result = u.result;
      report.idleSamples = u.idleSamples;
    }
    addBufferbloatWarnings(report, &u);
    report.uploadReport = std::make_shared<const MeasureReport>(std::move(u));
  } else {
    addBufferbloatWarnings(report, nullptr);
  }
  return report;
}

// Tests by opening for append, then removes the file when the test created it, so the check leaves
// no empty log behind.
bool logWritable(const QString& name) {
  QFile file(name);
  const bool existed = file.exists();
  if (!file.open(QIODevice::Append)) return false;
  file.close();
  if (!existed) file.remove();
  return true;
}

}  // namespace qv::cli
