/*
 * Runs one line's measurement by handing per-direction options to the caller's `runOne`, then
 * decides whether the result log gets an entry, and offers two checks made before any run.
 * `measureLine` runs the downloads, then the upload unless the pair was refused, sizing the upload
 * from what the downloads left of `maxBytes`. The log entry is written last, and only when neither
 * direction nor `stopped` reports an interruption. `fixedFilesProblem` asks the server for both
 * files' sizes, and `logWritable` tests the log file by opening it for appending.
 */
#include "linerun/linerun.h"

#include <QFile>

#include "linerun/clitext.h"
#include "linerun/output.h"
#include "measure/oneurlplan.h"
#include "measure/resultlog.h"
#include "net/httpclient.h"
#include "platform/errors.h"
#include "platform/url.h"

namespace qv::cli {
namespace {

// An absent direction counts as not interrupted; only a report that exists and stopped as
// Interrupted does.
bool interrupted(const std::optional<DirectionReport>& d) { return d && d->stop == DirectionReport::Stop::Interrupted; }

// The window's entry for the downloads, once the line as a whole has ended uninterrupted.
void writeLog(LineReport& line, const MeasureOptions& options) {
  // The entry comes only from the download report and only when it set `logWanted`, so an
  // upload-only line never writes one.
  if (options.logFile.isEmpty() || !line.download || !line.download->logWanted) return;
  const DirectionReport& d = *line.download;
  const LogOutcome out = appendResultLogFile(options.logFile, {d.url1, d.url2, d.startedText, d.kbpsText, d.mbpsText});
  if (out.written) return;
  // The window's words stay the report's; which file and why go to stderr before them.
  line.logError = errorText(out.error);
  line.logReason = out.reason;
  // `tellLogError` only decides the stderr line; the report fields are filled either way.
  if (options.tellLogError)
    writeStream(
        stderr,
        (CliText::tr("quorvel-cli: cannot write the result log %1: %2").arg(options.logFile, out.reason) + u'\n')
            .toUtf8());
}

}  // namespace

LineReport measureLine(const LineRequest& request, const std::function<DirectionReport(const MeasureOptions&)>& runOne,
                       const std::function<bool()>& stopped) {
  const MeasureOptions& options = request.options;
  const bool downloads = !options.url1.isEmpty();
  const bool upload = !request.uploadUrl.isEmpty();
  LineReport line;
  if (downloads) {
    MeasureOptions down = options;
    // Both directions share the budget: a fitted download leaves the upload at least half of it.
    if (upload) {
      // With 100 MB of `maxBytes` and an upload, the downloads get 50 MB, while `lineMaxBytes`
      // keeps 100 MB so the budget messages can name both figures.
      down.maxBytes = options.maxBytes / 2;
      down.lineMaxBytes = options.maxBytes;
    }
    line.download = runOne(down);
  }
  // A refused pair is the line's refusal: the upload makes no connection either.
  if (line.download && line.download->stop == DirectionReport::Stop::Refused) return line;
  // `stopped` is asked only when an upload is wanted, and only after the downloads have returned.
  if (upload && stopped()) {
    // Asked for and never begun: the line was interrupted before it.
    line.upload.emplace();
    line.upload->url1 = line.upload->url2 = redactUrl(request.uploadUrl);
    line.upload->oneUrl = line.upload->upload = true;
    line.upload->stop = DirectionReport::Stop::Interrupted;
  } else if (upload) {
    MeasureOptions up = options;
    up.url1 = up.url2 = request.uploadUrl;
    up.oneUrl = true;
    up.upload = true;
    // The latency at rest is the line's, taken before its first transfer.
    up.idleLatency = !downloads && options.idleLatency;
    // The upload gets what was actually left: 100 MB of budget, with 30 MB moved by the downloads,
    // leaves 70 MB, not just the half.
    up.maxBytes = options.maxBytes - line.bytes().total();
    // `afterWork` makes the upload rest a pause before its first transfer, after the downloads'
    // load phase.
    up.afterWork = downloads && options.loadedLatency;
    if (downloads) up.restMs = latencyFigures(line).idleMs;
    line.upload = runOne(up);
  }
  addBufferbloatWarnings(line);
  // `stopped` is asked again, so a stop that came during the upload also keeps the entry out of
  // the log.
  if (!stopped() && !interrupted(line.download) && !interrupted(line.upload)) writeLog(line, options);
  return line;
}

QString fixedFilesProblem(const MeasureOptions& options, bool upload) {
  // A one-URL run fits its own sizes, and with no `url1` there are no downloads to check.
  if (options.oneUrl || options.url1.isEmpty()) return {};
  HttpClient client;
  client.setTlsAllowed(true, options.extraCas);
  // Without a given connect timeout, 10 s is used here.
  client.setTimeouts(options.connectTimeoutMs > 0 ? options.connectTimeoutMs : 10000, 30000);
  client.setRules({.requireStatusLine = true,
                   .maxRedirects = 5,
                   .decodeChunked = true,
                   .sendCredentials = true,
                   .wideLengths = true});
  std::int64_t sizes[2] = {-1, -1};
  for (int u = 0; u < 2; ++u) {
    // Set before each request: one byte per file, and the reply's `resourceSize` gives the whole
    // size.
    client.setByteRange(1);
    try {
      client.Get(u == 0 ? options.url1 : options.url2);
    } catch (const PlatformError&) {
      // An unreachable server or an unknown size gives no problem here; the run's own budget
      // checks stop it later.
      return {};
    }
    sizes[u] = client.facts().resourceSize;
    if (sizes[u] < 0) return {};
  }
  const std::int64_t need = bytesNeeded(options.rounds, sizes[0], sizes[1]);
  const std::int64_t share = upload ? options.maxBytes / 2 : options.maxBytes;
  if (need <= share) return {};
  const QString downloads = CliText::tr("%1 downloads of %2 bytes (URL 1) and of %3 bytes (URL 2) need %4 bytes")
                                .arg(options.rounds)
                                .arg(sizes[0])
                                .arg(sizes[1])
                                .arg(need);
  return upload ? CliText::tr("%1, more than half of max bytes %2 (the upload keeps the other half).")
                      .arg(downloads)
                      .arg(options.maxBytes)
                : CliText::tr("%1, more than max bytes %2.").arg(downloads).arg(options.maxBytes);
}

bool logWritable(const QString& name, QString* reason) {
  QFile file(name);
  const bool existed = file.exists();
  if (!file.open(QIODevice::Append)) {
    if (reason) *reason = file.errorString();
    return false;
  }
  file.close();
  if (!existed) file.remove();
  return true;
}

}  // namespace qv::cli
