#include "linerun/measurerun.h"

#include <QElapsedTimer>

#include <algorithm>

#include "linerun/clitext.h"
#include "linerun/output.h"
#include "linerun/progress.h"
#include "linerun/reportparts.h"
#include "measure/oneurlplan.h"
#include "measure/resultlog.h"
#include "measure/rundatetime.h"
#include "measure/urlpair.h"
#include "net/workingload.h"
#include "platform/errors.h"
#include "platform/tick.h"
#include "platform/url.h"
#include "translations/translations.h"

namespace qv::cli {
namespace {

RunSeverity directionSeverity(const DirectionReport& r) {
  return qv::directionSeverity(r.stop, false, r.result.outcome == RunResult::Outcome::Accepted);
}

// The host as the outputs name it, from the URL without its password: a password with an
// unescaped "/" would otherwise end the host early and show in it ("u:pa").
QString shownHost(const QString& url) { return hostOfUrl(redactUrl(url), UrlRules::CommandLine); }

}  // namespace

QString addressText(const QHostAddress& a) {
  bool v4 = false;
  const quint32 ip4 = a.toIPv4Address(&v4);
  return v4 ? QHostAddress(ip4).toString() : a.toString();
}

const DirectionReport& LineReport::first() const {
  static const DirectionReport none;
  return download ? *download : upload ? *upload : none;
}

WireBytes LineReport::bytes() const {
  WireBytes sum;
  for (const auto* d : {&download, &upload}) {
    if (*d) sum += (*d)->bytes;
  }
  return sum;
}

qint64 LineReport::durationMs() const {
  return (download ? download->durationMs : 0) + (upload ? upload->durationMs : 0);
}

int exitStatus(const LineReport& report) {
  std::optional<RunSeverity> end;
  for (const auto* d : {&report.download, &report.upload}) {
    if (*d) end = end ? worseSeverity(*end, directionSeverity(**d)) : directionSeverity(**d);
  }
  // A log that could not be written is an error of the run, whatever the figures.
  if (!report.logError.isEmpty()) end = end ? worseSeverity(*end, RunSeverity::Error) : RunSeverity::Error;
  switch (end.value_or(RunSeverity::Error)) {
    case RunSeverity::Accepted: return kExitAccepted;
    case RunSeverity::Judged: return kExitJudged;
    case RunSeverity::Error: return kExitError;
    case RunSeverity::Interrupted: break;
  }
  return kExitInterrupted;
}

const DirectionReport& worseDirection(const LineReport& line) {
  if (line.download && line.upload &&
      static_cast<int>(directionSeverity(*line.upload)) > static_cast<int>(directionSeverity(*line.download))) {
    return *line.upload;
  }
  return line.first();
}

LatencyFigures latencyFigures(const LineReport& report) {
  std::vector<double> idle;
  int lost = 0;
  for (const LatencyProbe::Sample& s : report.first().idleSamples) {
    if (s.lost || s.handshakeMs < 0) {
      ++lost;
    } else {
      idle.push_back(s.handshakeMs);
    }
  }
  LatencyFigures l = qv::latencyFigures(idle, lost, report.download ? &report.download->loadedMs : nullptr,
                                        report.upload ? &report.upload->loadedMs : nullptr);
  // After a capacity phase, responsiveness is the draft's figure of foreign and self probes.
  const auto draft = [](const std::optional<DirectionReport>& r) -> std::optional<double> {
    if (!r || !r->capacity) return std::nullopt;
    return r->capacity->result.responsiveness.rpm;
  };
  if (report.download && report.download->capacity) l.downloadRpm = draft(report.download);
  if (report.upload && report.upload->capacity) l.uploadRpm = draft(report.upload);
  return l;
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
  watchBudget();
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

DirectionReport MeasureRun::exec() {
  report_.began = QDateTime::currentDateTime();
  QElapsedTimer clock;
  clock.start();
  // Once, and before any connection: a pair the rules refuse costs the line nothing.
  const UrlPairCheck check = checkUrlPairRules(options_.url1, options_.url2, UrlRules::CommandLine);
  // The host names the run's series from the start, also when it ends before its first transfer.
  if (check.hostsExtracted) report_.host = shownHost(options_.url1);
  if (!check.accepted()) {
    refusePair(check);
    report_.durationMs = clock.elapsed();
    return report_;
  }
  if (options_.idleLatency) {
    // At rest: before the first byte of any transfer.
    if (progress_) progress_->setStatus(CliText::tr("latency"));
    try {
      latency_.setUrl(options_.probeUrl.isEmpty() ? options_.url1 : options_.probeUrl);
      report_.idleSamples = latency_.idle(10, 100);
    } catch (const PlatformError&) {
      // A URL the probes cannot reach fails the transfers too, and they say why.
    }
  }
  if (interrupted_) {
    report_.stop = DirectionReport::Stop::Interrupted;
    report_.durationMs = clock.elapsed();
    return report_;
  }
  const bool probing = options_.oneUrl && options_.large == 0;
  // The probe drains a shaper's bucket and may leave an upload's data queued, as a timed transfer
  // does, and so does a working phase before this run: the first transfer after either waits the
  // pause every later one waits, so that all start alike.
  if ((options_.afterWork && !rest(options_.pauseMs)) || (options_.oneUrl && !planSizes()) ||
      (probing && !rest(options_.pauseMs))) {
    if (interrupted_) report_.stop = DirectionReport::Stop::Interrupted;
    report_.result = engine_.result();
    report_.durationMs = clock.elapsed();
    addFigures();
    return report_;
  }
  step([this, &check] { engine_.start(check); });
  if (!done_) loop_.exec();
  if (report_.stop == DirectionReport::Stop::Finished) {
    if (options_.capacity) {
      measureCapacity();
    } else if (options_.loadedLatency) {
      measureUnderLoad();
    }
    if ((options_.capacity || options_.loadedLatency) && !interrupted_) waitForRest();
  }
  report_.result = engine_.result();
  report_.durationMs = clock.elapsed();
  addFigures();
  addCapacityWarnings();
  return report_;
}

void MeasureRun::interrupt() {
  if (capacity_ && !interrupted_) {
    interrupted_ = true;
    capacity_->interrupt();
    return;
  }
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
  report_.stop = DirectionReport::Stop::Interrupted;
  finish();
}

// Runs one piece of the run (a start, the download after a pause); the run ends unless a
// pause is now armed.
void MeasureRun::step(const std::function<void()>& action) {
  try {
    action();
  } catch (const PlatformError& e) {
    if (progress_) progress_->endDownload();
    // A transfer that failed moved bytes too.
    if (downloading_ && !transferCounted_) report_.bytes += wireBytes();
    downloading_ = false;
    report_.stop = DirectionReport::Stop::Error;
    report_.error = failureText(e);
  }
  if (interrupted_) {
    report_.stop = DirectionReport::Stop::Interrupted;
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
  // What the load had moved at each tick, on the probes' clock: the bytes that loaded the line
  // while the probes that count were taken.
  std::vector<std::pair<std::int64_t, std::int64_t>> moved;
  watch.setInterval(kProbeEveryMs);
  connect(&watch, &QTimer::timeout, this, [&] {
    moved.emplace_back(clock.nsecsElapsed(), load.bytesMoved());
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
    // The latency probes' requests and one-byte replies are not counted as they go: each, at rest
    // and under load, is kept a few hundred bytes of the budget.
    constexpr std::int64_t kProbesReserve = (10 + kMostMs / kProbeEveryMs + 1) * 512;
    const std::int64_t allowance = options_.maxBytes - report_.bytes.total() - kProbesReserve;
    load.start(url, options_.upload ? WorkingLoad::Direction::Upload : WorkingLoad::Direction::Download, kFlows,
               allowance, kPiece);
    if (!load.running()) return;
    latency_.setUrl(options_.probeUrl.isEmpty() ? url : options_.probeUrl);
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
  const std::int64_t endNs = clock.nsecsElapsed();
  moved.emplace_back(endNs, load.bytesMoved());
  (options_.upload ? report_.bytes.sent : report_.bytes.received) += load.bytesMoved();
  if (interrupted_) {
    // A load cut short says nothing of the line's latency under working conditions.
    report_.stop = DirectionReport::Stop::Interrupted;
    return;
  }
  if (!loaded) return;
  // Not levelled within the limit: the last two seconds of probes, the closest the load came.
  auto probes = answered();
  const std::int64_t from = levelledAtNs ? *levelledAtNs : probes.size() > 10 ? probes[probes.size() - 10].first : 0;
  // Probes beside a load that moved (almost) nothing measured an idle line: no loaded figure.
  std::int64_t before = 0;
  for (const auto& m : moved) {
    if (m.first <= from) before = m.second;
  }
  const std::int64_t during = moved.back().second - before;
  const double seconds = static_cast<double>(endNs - from) / 1e9;
  const std::int64_t least = leastLoad(seconds);
  if (during < least) {
    report_.warnings.push_back(
        {QString::fromLatin1(warning::kNoLoad),
         (options_.upload ? CliText::tr("The load sent %1 bytes in the %2 s of the latency probes under load, too "
                                        "little to load the line: no latency under load or responsiveness is given.")
                          : CliText::tr("The load received %1 bytes in the %2 s of the latency probes under load, "
                                        "too little to load the line: no latency under load or responsiveness is "
                                        "given."))
             .arg(during)
             .arg(seconds, 0, 'f', 1)});
    return;
  }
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
  constexpr int kProbeEveryMs = 100;
  constexpr qint64 kMostMs = 3000;
  // Its probes are counted; a working phase that spent the budget leaves none for them.
  constexpr std::int64_t kProbesReserve = (kMostMs / kProbeEveryMs + 1) * 512;
  if (!restMs || options_.maxBytes - report_.bytes.total() < kProbesReserve) return;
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
  report_.bytes += latency_.wireBytes();
  // As under the load: Ctrl-C logs nothing.
  if (interrupted_) report_.stop = DirectionReport::Stop::Interrupted;
}

// The least the load must move in `seconds` to count as loading the line: a tenth of what the
// timed transfers ran at, and never less than 64 KiB.
std::int64_t MeasureRun::leastLoad(double seconds) const {
  std::vector<std::int64_t> rates;
  for (const DownloadRow& row : report_.transfers) {
    if (!row.repeated) rates.push_back(row.rate);
  }
  std::int64_t rate = 0;
  if (!rates.empty()) {
    std::nth_element(rates.begin(), rates.begin() + static_cast<std::ptrdiff_t>(rates.size() / 2), rates.end());
    rate = rates[rates.size() / 2];
  }
  return std::max<std::int64_t>(64 * 1024, static_cast<std::int64_t>(0.1 * static_cast<double>(rate) * seconds));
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
  report_.stop = DirectionReport::Stop::Refused;
  report_.error = userText(check.status);
}

void MeasureRun::stampStart(const QDateTime& started) {
  report_.started = started;
  report_.startedText = formatRunDateTime(started);
  report_.host = shownHost(options_.url1);
}

void MeasureRun::fetch(int u) {
  fetching_ = u;
  if (!options_.upload && !options_.oneUrl) checkRunFits();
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
  transferCounted_ = false;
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

// Heads and bodies: what came in for a download; for an upload what was handed to the socket,
// which a connection closed in order still delivers, acknowledged or not when it was cut.
WireBytes MeasureRun::wireBytes() const {
  if (!options_.upload) return {client_.facts().headBytes + client_.bytesReceived(), 0};
  return {0, uploader_.facts().headBytes + uploader_.facts().bodySent};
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
  report_.bytes += wireBytes();
  transferCounted_ = true;
  row.stall = transferStall(tl, report_.probe ? report_.probe->figures : std::nullopt);
  row.repeated = row.stall && options_.oneUrl && repeatStalled();
  if (!row.repeated) ++countedDownloads_[u];
  if (!options_.upload && !options_.oneUrl && fileSizes_[u] < 0) fileSizes_[u] = client_.bytesTotal64();
  report_.transfers.push_back(row);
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
            .arg(report_.transfers.size())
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

void MeasureRun::watchBudget() {
  client_.onBody = [this](std::int64_t body) { keepBudget(body); };
}

// Throws out of the download, which ends the run as an error: the bytes are on the wire already,
// so the check comes at the first of them, before the rest of the body is let in.
void MeasureRun::keepBudget(std::int64_t bodyBytes) {
  if (probing_) return;
  if (!options_.oneUrl && fileSizes_[fetching_] < 0 && client_.bytesTotal64() > 0) {
    fileSizes_[fetching_] = client_.bytesTotal64();
    checkRunFits();
  }
  const std::int64_t moved = report_.bytes.total() + client_.facts().headBytes + bodyBytes;
  if (moved <= options_.maxBytes) return;
  throw PlatformError(asSaid(CliText::tr("The download was cut short at %1 bytes: %2.").arg(moved).arg(budgetText())));
}

// Two files: the downloads still to come, of the sizes known so far, with what has moved, must fit.
void MeasureRun::checkRunFits() {
  std::int64_t need = report_.bytes.total();
  QStringList parts;
  for (int u = 0; u < 2; ++u) {
    const int left = options_.rounds - countedDownloads_[u];
    if (fileSizes_[u] < 0 || left <= 0) continue;
    need += left * (fileSizes_[u] + kHeadReserve);
    parts << CliText::tr("%1 downloads of %2 bytes (URL %3)").arg(left).arg(fileSizes_[u]).arg(u + 1);
  }
  if (need <= options_.maxBytes) return;
  throw PlatformError(asSaid(CliText::tr("The run would move %1 bytes, more than %2: %3 still to come after %4 bytes.")
                                 .arg(need)
                                 .arg(budgetText())
                                 .arg(parts.join(CliText::tr(" and ")))
                                 .arg(report_.bytes.total())));
}

QString MeasureRun::budgetText() const {
  if (options_.lineMaxBytes > 0 && options_.lineMaxBytes != options_.maxBytes) {
    return CliText::tr("the downloads' %1 of --max-bytes %2 (the upload keeps the rest)")
        .arg(options_.maxBytes)
        .arg(options_.lineMaxBytes);
  }
  return CliText::tr("--max-bytes %1").arg(options_.maxBytes);
}

bool MeasureRun::repeatStalled() {
  const std::int64_t sizes[2] = {options_.large, options_.small};
  if (!mayRepeat(repeats_, report_.bytes.total(), options_.rounds, sizes, countedDownloads_, options_.maxBytes)) {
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

// The entry waits for the whole line: Ctrl-C under the load, or during the upload, logs nothing.
void MeasureRun::appendLog() { report_.logWanted = true; }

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
