#include "cli/measurerun.h"

#include <QElapsedTimer>

#include "cli/clitext.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/reportparts.h"
#include "measure/oneurlplan.h"
#include "measure/resultlog.h"
#include "measure/rundatetime.h"
#include "platform/errors.h"
#include "platform/tick.h"
#include "platform/url.h"
#include "platform/workingload.h"
#include "translations/translations.h"

namespace qv::cli {
namespace {

RunSeverity directionSeverity(const MeasureReport& r) {
  return qv::directionSeverity(r.stop, !r.logError.isEmpty(), r.result.outcome == RunResult::Outcome::Accepted);
}

}  // namespace

QString addressText(const QHostAddress& a) {
  bool v4 = false;
  const quint32 ip4 = a.toIPv4Address(&v4);
  return v4 ? QHostAddress(ip4).toString() : a.toString();
}

int exitStatus(const MeasureReport& report) {
  RunSeverity end = directionSeverity(report);
  if (report.uploadOnly && report.uploadReport) {
    end = directionSeverity(*report.uploadReport);
  } else if (report.uploadReport) {
    end = worseSeverity(end, directionSeverity(*report.uploadReport));
  }
  switch (end) {
    case RunSeverity::Accepted: return kExitAccepted;
    case RunSeverity::Judged: return kExitJudged;
    case RunSeverity::Error: return kExitError;
    case RunSeverity::Interrupted: break;
  }
  return kExitInterrupted;
}

LatencyFigures latencyFigures(const MeasureReport& report) {
  std::vector<double> idle;
  int lost = 0;
  for (const LatencyProbe::Sample& s : report.idleSamples) {
    if (s.lost || s.handshakeMs < 0) {
      ++lost;
    } else {
      idle.push_back(s.handshakeMs);
    }
  }
  return qv::latencyFigures(idle, lost, report.uploadOnly ? nullptr : &report.loadedMs,
                            report.uploadReport ? &report.uploadReport->loadedMs : nullptr);
}

MeasureRun::MeasureRun(MeasureOptions options, Progress* progress, QObject* parent)
    : QObject(parent), options_(std::move(options)), progress_(progress), engine_(*this, options_.rounds) {
  client_.setTlsAllowed(true, options_.extraCas);
  client_.setTimeouts(options_.connectTimeoutMs, options_.maxTimeMs);
  client_.setRules({.requireStatusLine = true,
                    .maxRedirects = 5,
                    .decodeChunked = true,
                    .sendCredentials = true,
                    .wideLengths = true});
  client_.onConnect = [this] {
    if (!probing_) engine_.connected();
  };
  uploader_.setTlsAllowed(true, options_.extraCas);
  uploader_.setTimeouts(options_.connectTimeoutMs, options_.maxTimeMs);
  uploader_.setMethod(options_.uploadMethod);
  uploader_.onConnect = [this] {
    if (!probing_) engine_.connected();
  };
  latency_.setTlsAllowed(true, options_.extraCas);
  client_.onSuccess = [this] {
    if (probing_) return;
    // Before the engine takes the download: a changed file must end the run before a result is logged.
    checkSameFile();
    engine_.succeeded(client_.bytesTotal64());
  };
  client_.setRecordTimeline(true);
  // Over one URL the sizes fit the line, so a fast line's downloads last a fraction of a second:
  // they are timed to the microsecond, and their sizes may pass 2 GiB.
  if (options_.oneUrl) engine_.setPreciseClock(monotonicNs);
  engine_.setWide(true);
  pause_.setSingleShot(true);
  pause_.setInterval(options_.pauseMs);
  connect(&pause_, &QTimer::timeout, this, [this] { step([this] { engine_.startDownload(nextUrl_); }); });
  report_.url1 = redactUrl(options_.url1);
  report_.url2 = redactUrl(options_.url2);
  report_.rounds = options_.rounds;
  report_.oneUrl = options_.oneUrl;
  report_.plannedLarge = options_.large;
  report_.plannedSmall = options_.small;
  report_.upload = options_.upload;
  report_.uploadPost = options_.uploadMethod == HttpUpload::Method::Post;
}

MeasureRun::~MeasureRun() = default;

MeasureReport MeasureRun::exec() {
  report_.began = QDateTime::currentDateTime();
  QElapsedTimer clock;
  clock.start();
  const UrlPairCheck check = checkUrlPairRules(options_.url1, options_.url2, UrlRules::CommandLine);
  // The host names the run's series from the start, also when it ends before its first transfer.
  if (check.hostsExtracted) report_.host = redactUrl(check.host1);
  if (options_.idleLatency) {
    // At rest: before the first byte of any transfer.
    if (progress_) progress_->setStatus(CliText::tr("latency"));
    try {
      latency_.setUrl(options_.url1);
      report_.idleSamples = latency_.idle(10, 100);
    } catch (const PlatformError&) {
      // A URL the probes cannot reach fails the transfers too, and they say why.
    }
  }
  if (interrupted_) {
    report_.stop = MeasureReport::Stop::Interrupted;
    report_.durationMs = clock.elapsed();
    return report_;
  }
  const bool probing = options_.oneUrl && options_.large == 0;
  // The probe drains a shaper's bucket and may leave an upload's data queued, as a timed transfer
  // does, and so does a working phase before this run: the first transfer after either waits the
  // pause every later one waits, so that all start alike.
  if ((options_.afterWork && !rest(options_.pauseMs)) || (options_.oneUrl && !planSizes(check)) ||
      (probing && !rest(options_.pauseMs))) {
    if (interrupted_) report_.stop = MeasureReport::Stop::Interrupted;
    report_.result = engine_.result();
    report_.durationMs = clock.elapsed();
    addFigures();
    return report_;
  }
  step([this] { engine_.start(options_.url1, options_.url2, UrlRules::CommandLine); });
  if (!done_) loop_.exec();
  if (options_.loadedLatency && report_.stop == MeasureReport::Stop::Finished) {
    measureUnderLoad();
    if (!interrupted_) waitForRest();
  }
  if (logPending_ && !interrupted_) writeLog();
  report_.result = engine_.result();
  report_.durationMs = clock.elapsed();
  addFigures();
  return report_;
}

void MeasureRun::interrupt() {
  if (working_ && !interrupted_) {
    interrupted_ = true;
    working_->quit();
    return;
  }
  if (done_ || interrupted_) return;
  interrupted_ = true;
  engine_.interrupt();
  latency_.Abandon();
  // An abandoned Get() returns into step(), which ends the run.
  if (downloading_) return;
  report_.stop = MeasureReport::Stop::Interrupted;
  finish();
}

// Runs one piece of the run (a start, the download after a pause); the run ends unless a
// pause is now armed.
void MeasureRun::step(const std::function<void()>& action) {
  try {
    action();
  } catch (const PlatformError& e) {
    if (progress_) progress_->endDownload();
    downloading_ = false;
    report_.stop = MeasureReport::Stop::Error;
    report_.error = failureText(e);
  }
  if (interrupted_) {
    report_.stop = MeasureReport::Stop::Interrupted;
    pause_.stop();
  }
  if (!pause_.isActive()) finish();
}

bool MeasureRun::rest(int ms) {
  QEventLoop wait;
  QTimer::singleShot(ms, &wait, &QEventLoop::quit);
  working_ = &wait;
  wait.exec();
  working_ = nullptr;
  return !interrupted_;
}

// Latency under working conditions: after the timed transfers, so that neither the load nor the
// probes touch their figures. Parallel flows fill the line's queue; a probe every 200 ms watches it
// fill, and once the probes level off, the last of them are the loaded latency. The load takes
// what the byte budget leaves, and ends after 10 s whether or not the probes levelled.
void MeasureRun::measureUnderLoad() {
  constexpr int kFlows = 4;
  constexpr int kProbeEveryMs = 200;
  constexpr qint64 kLeastMs = 2000;
  constexpr qint64 kMostMs = 10000;
  constexpr std::int64_t kPiece = std::int64_t{256} << 20;
  if (progress_) progress_->setStatus(CliText::tr("latency under load"));
  const QString url = finalUrls_.value(options_.url1, options_.url1);
  WorkingLoad load;
  load.setTlsAllowed(true, options_.extraCas);
  load.setUploadPost(options_.uploadMethod == HttpUpload::Method::Post);
  QEventLoop working;
  load.onEnded = [&working] { working.quit(); };
  const auto answered = [this] {
    std::vector<std::pair<std::int64_t, double>> out;
    for (const LatencyProbe::Sample& s : latency_.samples()) {
      if (!s.lost && s.handshakeMs >= 0) out.emplace_back(s.startNs, s.handshakeMs);
    }
    return out;
  };
  const auto handshakes = [](const std::vector<std::pair<std::int64_t, double>>& probes) {
    std::vector<double> ms;
    for (const auto& p : probes) ms.push_back(p.second);
    return ms;
  };
  std::optional<std::int64_t> levelledAtNs;
  QElapsedTimer clock;
  QTimer watch;
  watch.setInterval(kProbeEveryMs);
  connect(&watch, &QTimer::timeout, this, [&] {
    const auto probes = answered();
    const auto from = levelledFrom(handshakes(probes));
    if (from && clock.elapsed() >= kLeastMs) {
      levelledAtNs = probes[*from].first;
      working.quit();
    } else if (clock.elapsed() >= kMostMs) {
      working.quit();
    }
  });
  try {
    const std::int64_t allowance = options_.maxBytes - report_.bytesMoved;
    load.start(url, options_.upload ? WorkingLoad::Direction::Upload : WorkingLoad::Direction::Download, kFlows,
               allowance, kPiece);
    if (!load.running()) return;
    latency_.setUrl(url);
    latency_.start(kProbeEveryMs);
  } catch (const PlatformError&) {
    return;
  }
  clock.start();
  watch.start();
  working_ = &working;
  working.exec();
  working_ = nullptr;
  latency_.stop();
  const bool loaded = load.completed() > 0 || load.running();
  load.stop();
  report_.bytesMoved += load.bytesMoved();
  if (interrupted_) {
    // A load cut short says nothing of the line's latency under working conditions.
    report_.stop = MeasureReport::Stop::Interrupted;
    return;
  }
  if (!loaded) return;
  // Not levelled within the limit: the last two seconds of probes, the closest the load came.
  auto probes = answered();
  const std::int64_t from = levelledAtNs ? *levelledAtNs : probes.size() > 10 ? probes[probes.size() - 10].first : 0;
  for (const auto& p : probes) {
    if (p.first >= from) report_.loadedMs.push_back(p.second);
  }
}

// The run ends with the line at rest, so that the next one (the upload, the exporter's next
// target, the next run) does not start into the queue the load left: probes every 100 ms until a
// handshake is back near the latency at rest, for 3 s at most.
void MeasureRun::waitForRest() {
  std::vector<double> idle;
  for (const LatencyProbe::Sample& s : report_.idleSamples) {
    if (!s.lost && s.handshakeMs >= 0) idle.push_back(s.handshakeMs);
  }
  const std::optional<double> restMs =
      idle.empty() ? options_.restMs : qv::latencyFigures(idle, 0, nullptr, nullptr).idleMs;
  if (!restMs) return;
  constexpr int kProbeEveryMs = 100;
  constexpr qint64 kMostMs = 3000;
  QEventLoop wait;
  QElapsedTimer clock;
  QTimer watch;
  watch.setInterval(kProbeEveryMs / 2);
  connect(&watch, &QTimer::timeout, this, [&] {
    for (const LatencyProbe::Sample& s : latency_.samples()) {
      if (s.handshakeMs >= 0 && nearRest(s.handshakeMs, *restMs)) return wait.quit();
    }
    if (clock.elapsed() >= kMostMs) wait.quit();
  });
  try {
    latency_.start(kProbeEveryMs);
  } catch (const PlatformError&) {
    return;
  }
  if (progress_) progress_->setStatus(CliText::tr("waiting for the line to rest"));
  clock.start();
  watch.start();
  working_ = &wait;
  wait.exec();
  working_ = nullptr;
  latency_.stop();
  // As under the load: Ctrl-C logs nothing.
  if (interrupted_) report_.stop = MeasureReport::Stop::Interrupted;
}

// The window keeps the platform's reset text for a server that closed at once; a script's reader
// is told what happened, by the probe and the downloads alike.
QString MeasureRun::failureText(const PlatformError& e) const {
  return !options_.upload && client_.closedWithoutResponse()
             ? errorDisplayText(CliText::tr("The server closed the connection without sending a byte"))
             : errorText(e.text());
}

void MeasureRun::finish() {
  done_ = true;
  loop_.quit();
}

void MeasureRun::showStatus(const Text& text) {
  if (progress_) progress_->setStatus(userText(text));
}

void MeasureRun::showBox(const Text&) {
  // The texts of the boxes are in the engine's result, for the report.
}

void MeasureRun::refusePair(const UrlPairCheck& check) {
  report_.stop = MeasureReport::Stop::Refused;
  report_.error = userText(check.status);
}

void MeasureRun::stampStart(const QDateTime& started) {
  report_.started = started;
  report_.startedText = formatRunDateTime(started);
  report_.host = redactUrl(engine_.runState().Host1);
}

void MeasureRun::fetch(int u) {
  if (progress_) {
    progress_->startDownload([this] {
      if (options_.upload) return std::pair<qint64, qint64>(bytesTransferred(), uploader_.facts().bodyBytes);
      return std::pair<qint64, qint64>(client_.bytesReceived(), client_.bytesTotal64());
    });
  }
  downloading_ = true;
  const QString& url = u == 0 ? options_.url1 : options_.url2;
  const std::int64_t size = u == 0 ? options_.large : options_.small;
  transfer(url, size);
  // Put() returns at the status line, after the whole body: the upload's end.
  if (options_.upload && !interrupted_) engine_.succeeded(size);
  downloading_ = false;
  if (progress_) progress_->endDownload();
}

void MeasureRun::transfer(const QString& url, std::int64_t bytes) {
  if (options_.upload) {
    current_ = url;
    uploader_.Put(url, bytes);
    return;
  }
  if (options_.oneUrl) client_.setByteRange(bytes);
  download(url);
}

const Timeline& MeasureRun::timeline() const {
  return options_.upload ? uploader_.facts().timeline : client_.facts().timeline;
}

QHostAddress MeasureRun::peer() const { return options_.upload ? uploader_.facts().peer : client_.facts().peer; }

// Request sent to the response's first byte; an upload's answer comes after its body, so -1.
double MeasureRun::ttfbMs() const {
  if (options_.upload) return -1;
  const HttpClient::Facts& f = client_.facts();
  return f.firstByteNs >= 0 && f.requestSentNs >= 0 ? (f.firstByteNs - f.requestSentNs) / 1e6 : -1;
}

double MeasureRun::uploadRttMs() const {
  const auto& rtt = uploader_.facts().rttUs;
  return rtt.empty() ? -1 : static_cast<double>(rtt.back()) / 1000;
}

// Body bytes that arrived: an upload's as the server's kernel acknowledged them.
std::int64_t MeasureRun::bytesTransferred() const {
  if (!options_.upload) return client_.bytesReceived();
  const Timeline& tl = uploader_.facts().timeline;
  return tl.empty() ? 0 : tl.back().second;
}

// Body bytes put on the line: an upload's handed to the socket, which the server may read all of.
std::int64_t MeasureRun::sentBytes() const {
  return options_.upload ? uploader_.facts().bodySent : client_.bytesReceived();
}

std::int64_t MeasureRun::headBytes() const {
  return options_.upload ? uploader_.facts().headBytes : client_.facts().headBytes;
}

// A redirect is followed once: the next downloads of the URL go where the first one ended, so that
// every timed download is one request.
void MeasureRun::download(const QString& url) {
  current_ = url;
  client_.Get(finalUrls_.value(url, url));
  const HttpClient::Facts& f = client_.facts();
  if (finalUrls_.contains(url) || f.redirects == 0) return;
  finalUrls_.insert(url, f.finalUrl);
  if (url == options_.url1) report_.finalUrl1 = redactUrl(f.finalUrl);
  if (url == options_.url2) report_.finalUrl2 = redactUrl(f.finalUrl);
}

// The size the replies give, the ETag and Last-Modified must stay what the first reply of the URL
// said: a file replaced during the run would mix two files' figures.
void MeasureRun::checkSameFile() {
  const HttpClient::Facts& f = client_.facts();
  const FileIdentity now{f.resourceSize, f.etag, f.lastModified};
  const auto known = files_.constFind(current_);
  if (known == files_.constEnd()) {
    files_.insert(current_, now);
    return;
  }
  const auto differs = [](const auto& was, const auto& is, const auto& unknown) {
    return was != unknown && is != unknown && was != is;
  };
  if (differs(known->size, now.size, std::int64_t{-1}) || differs(known->etag, now.etag, QByteArray()) ||
      differs(known->lastModified, now.lastModified, QByteArray())) {
    throw PlatformError(asSaid(CliText::tr("The file changed during the measurement: %1").arg(redactUrl(current_))));
  }
}

void MeasureRun::recordDownload(int u, int r) {
  const MeasurementTable& t = engine_.measurements();
  const HttpClient::Facts& f = client_.facts();
  const Timeline& tl = timeline();
  DownloadRow row{u + 1, r + 1, t.ConnectMs[u][r], t.ReceiveMs[u][r], t.Bytes[u], t.Rate[u][r], -1, {}, {}, false};
  row.ttfbMs = ttfbMs();
  row.address = addressText(peer());
  report_.bytesMoved += headBytes() + sentBytes();
  row.stall = transferStall(tl, report_.probe ? report_.probe->figures : std::nullopt);
  row.repeated = row.stall && options_.oneUrl && repeatStalled();
  if (!row.repeated) ++countedDownloads_[u];
  report_.downloads.push_back(row);
  if (!peer().isNull()) addresses_.push_back(peer());
  if (!options_.upload) {
    rangesIgnored_ = rangesIgnored_ || f.rangeIgnored;
    fileShort_ = fileShort_ || f.rangeClipped;
  }
  if (u == 1 && !row.repeated) smallTimelines_.push_back(tl);
  if (u == 0 && !row.repeated) largeTimelines_.push_back(tl);
  if (progress_) {
    progress_->endDownload();
    progress_->printLine(
        (options_.upload ? CliText::tr("upload %1/%2  URL %3  connect %4 ms  send %5 ms  %6 bytes  %7 byte/s")
                         : CliText::tr("download %1/%2  URL %3  connect %4 ms  receive %5 ms  %6 bytes  %7 byte/s"))
            .arg(report_.downloads.size())
            .arg(2 * engine_.rounds())
            .arg(row.url)
            .arg(row.connectMs)
            .arg(receiveText(row.receiveMs))
            .arg(row.bytes)
            .arg(row.rate));
    if (row.stall) {
      progress_->printLine(
          (row.repeated ? CliText::tr("  stalled for %1 ms: made again") : CliText::tr("  stalled for %1 ms"))
              .arg(row.stall->gapMs, 0, 'f', 0));
    }
  }
}

bool MeasureRun::repeatStalled() {
  const std::int64_t sizes[2] = {options_.large, options_.small};
  if (!mayRepeat(repeats_, report_.bytesMoved, options_.rounds, sizes, countedDownloads_, options_.maxBytes)) {
    return false;
  }
  ++repeats_;
  engine_.repeatDownload();
  return true;
}

void MeasureRun::armPause(int nextUrl) {
  nextUrl_ = nextUrl;
  pause_.start();
}

// Quietly: Ctrl-C leaves no one to tell of a cancelled download.
void MeasureRun::stopDownload() {
  if (!downloading_) return;
  if (options_.upload) {
    uploader_.Abandon();
  } else {
    client_.Abandon();
  }
}

void MeasureRun::disarmPause() { pause_.stop(); }

void MeasureRun::showEstimate(const QString& kbpsText, const QString& mbpsText) {
  report_.kbpsText = kbpsText;
  report_.mbpsText = mbpsText;
}

void MeasureRun::appendLog() {
  // With latency under load still to come, the entry waits for it: Ctrl-C there logs nothing, as
  // anywhere else in the run.
  if (options_.loadedLatency) {
    logPending_ = true;
    return;
  }
  writeLog();
}

void MeasureRun::writeLog() {
  if (options_.logFile.isEmpty()) return;
  const LogOutcome out = appendResultLogFile(
      options_.logFile, {report_.url1, report_.url2, report_.startedText, report_.kbpsText, report_.mbpsText});
  if (out.written) return;
  // The window's words stay the report's; which file and why go to stderr before them.
  report_.logError = errorText(out.error);
  report_.logReason = out.reason;
  if (options_.tellLogError)
    writeStream(
        stderr,
        (CliText::tr("quorvel-cli: cannot write the result log %1: %2").arg(options_.logFile, out.reason) + u'\n')
            .toUtf8());
}

void MeasureRun::holdBack(const char* code) {
  if (report_.result.outcome != RunResult::Outcome::Accepted || !report_.heldBackBy.isEmpty()) return;
  for (auto it = report_.warnings.rbegin(); it != report_.warnings.rend(); ++it) {
    if (it->code != QLatin1String(code)) continue;
    report_.heldBackBy = it->code;
    report_.result.outcome = RunResult::Outcome::Marked;
    report_.result.message = asSaid(it->text);
    return;
  }
}

}  // namespace qv::cli
