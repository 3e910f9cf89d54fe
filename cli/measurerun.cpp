#include "cli/measurerun.h"

#include <QElapsedTimer>

#include "cli/clitext.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "measure/latencystats.h"
#include "measure/resultlog.h"
#include "measure/rundatetime.h"
#include "platform/errors.h"
#include "platform/tick.h"
#include "platform/url.h"
#include "translations/translations.h"

#include <algorithm>
#include <cmath>

namespace qv::cli {
namespace {

// The probe's bounds: one to three seconds of body after the first byte (it stops once the rate has
// settled), and an eighth of the budget.
constexpr std::int64_t kProbeMinNs = 1'000'000'000;
constexpr std::int64_t kProbeMaxNs = 3'000'000'000;
constexpr std::int64_t kProbeMaxBytes = 64 * 1024 * 1024;
constexpr std::int64_t kHeadReserve = 4096;
// Stalled downloads made again, at most, in a run over one URL.
constexpr int kMaxRepeats = 2;
// Large downloads shorter than this are timed too coarsely for a figure to be trusted.
constexpr double kLargeMinMs = 250;

QString mibText(double bytes) { return QString::number(bytes / 1048576, 'f', 1); }
QString mbitText(double bytesPerSec) {
  return QString::number(bytesPerSec * 8 / 1e6, 'f', bytesPerSec < 1.25e6 ? 2 : 1);
}

double median(const std::vector<double>& v) { return qv::median(v).value_or(0); }

// Loaded latency this far above the latency at rest is a queue the transfer filled.
constexpr double kBufferbloatMs = 100;

QString addressText(const QHostAddress& a) {
  bool v4 = false;
  const quint32 ip4 = a.toIPv4Address(&v4);
  return v4 ? QHostAddress(ip4).toString() : a.toString();
}

// The verdict's texts are the window's; the report says them in the command line's language.
RunResult localResult(RunResult r) {
  r.status = localText(r.status);
  r.message = localText(r.message);
  return r;
}

}  // namespace

namespace {
int directionStatus(const MeasureReport& report) {
  switch (report.stop) {
    case MeasureReport::Stop::Refused:
    case MeasureReport::Stop::Error: return kExitError;
    case MeasureReport::Stop::Interrupted: return kExitInterrupted;
    case MeasureReport::Stop::Finished: break;
  }
  if (!report.logError.isEmpty()) return kExitError;
  return report.result.outcome == RunResult::Outcome::Accepted ? kExitAccepted : kExitJudged;
}

int severity(int status) {
  switch (status) {
    case kExitAccepted: return 0;
    case kExitJudged: return 1;
    case kExitError: return 2;
    default: return 3;  // interrupted
  }
}
}  // namespace

int exitStatus(const MeasureReport& report) {
  if (report.uploadOnly && report.uploadReport) return directionStatus(*report.uploadReport);
  const int down = directionStatus(report);
  if (!report.uploadReport) return down;
  const int up = directionStatus(*report.uploadReport);
  return severity(up) > severity(down) ? up : down;
}

LatencyFigures latencyFigures(const MeasureReport& report) {
  LatencyFigures l;
  std::vector<double> idle;
  for (const LatencyProbe::Sample& s : report.idleSamples) {
    if (s.lost || s.handshakeMs < 0) {
      ++l.probeLost;
    } else {
      idle.push_back(s.handshakeMs);
    }
  }
  l.idleSamples = static_cast<int>(idle.size());
  l.idleMs = qv::median(idle);
  l.jitterMs = qv::jitter(idle);
  const auto loaded = [](const std::vector<double>& v, std::optional<double>& med, std::optional<double>& p90,
                         std::optional<double>& rpm) {
    med = qv::median(v);
    p90 = qv::percentile(v, 0.9);
    if (const auto m = qv::trimmedMean(v)) rpm = qv::rpm(*m);
  };
  if (!report.uploadOnly) loaded(report.loadedMs, l.loadedDownloadMs, l.loadedDownloadP90Ms, l.downloadRpm);
  if (report.uploadReport) loaded(report.uploadReport->loadedMs, l.loadedUploadMs, l.loadedUploadP90Ms, l.uploadRpm);
  return l;
}

void addBufferbloatWarnings(MeasureReport& download, MeasureReport* upload) {
  MeasureReport top = download;
  if (upload) top.uploadReport = std::make_shared<const MeasureReport>(*upload);
  const LatencyFigures l = latencyFigures(top);
  if (!l.idleMs) return;
  const auto check = [&](MeasureReport& r, const std::optional<double>& loaded, const QString& text) {
    if (!loaded || *loaded - *l.idleMs <= kBufferbloatMs) return;
    r.warnings.push_back({QString::fromLatin1(warning::kBufferbloat),
                          text.arg(*loaded, 0, 'f', 1).arg(*l.idleMs, 0, 'f', 1).arg(kBufferbloatMs, 0, 'f', 0)});
  };
  if (!download.uploadOnly) {
    check(download, l.loadedDownloadMs,
          CliText::tr("Bufferbloat: latency under load was %1 ms during the downloads against %2 ms at rest, more "
                      "than %3 ms above it."));
  }
  if (upload) {
    check(*upload, l.loadedUploadMs,
          CliText::tr("Bufferbloat: latency under load was %1 ms during the uploads against %2 ms at rest, more "
                      "than %3 ms above it."));
  }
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
  // The host names the run's series from the start, also when it ends before its first transfer.
  if (const UrlPairCheck check = checkUrlPairRules(options_.url1, options_.url2, UrlRules::CommandLine);
      check.hostsExtracted) {
    report_.host = redactUrl(check.host1);
  }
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
  if (options_.oneUrl && !planSizes()) {
    report_.result = localResult(engine_.result());
    report_.durationMs = clock.elapsed();
    addFigures();
    return report_;
  }
  step([this] { engine_.start(options_.url1, options_.url2, UrlRules::CommandLine); });
  if (!done_) loop_.exec();
  report_.result = localResult(engine_.result());
  report_.durationMs = clock.elapsed();
  addFigures();
  return report_;
}

bool MeasureRun::planSizes() {
  const UrlPairCheck check = checkUrlPairRules(options_.url1, options_.url2, UrlRules::CommandLine);
  if (!check.accepted()) {
    refusePair(check);
    return false;
  }
  const std::int64_t headCost = 2 * options_.rounds * kHeadReserve;
  if (options_.large > 0) {
    const std::int64_t need = options_.rounds * (options_.large + options_.small) + headCost;
    if (need > options_.maxBytes) {
      report_.stop = MeasureReport::Stop::Error;
      report_.error =
          CliText::tr("The run would move %1 bytes, more than --max-bytes %2.").arg(need).arg(options_.maxBytes);
      return false;
    }
    return true;
  }
  // The probe may be sent all it asks for even when it is cut short: that is what it costs.
  const std::int64_t probeBytes = std::min(kProbeMaxBytes, options_.maxBytes / 8);
  if (probeBytes < 1) {
    report_.stop = MeasureReport::Stop::Error;
    report_.error = CliText::tr("--max-bytes %1 leaves nothing for the probe.").arg(options_.maxBytes);
    return false;
  }
  bool cut = false;
  bool steady = false;
  const auto mayStop = [this, &cut, &steady] {
    const Timeline& tl = timeline();
    if (!probeMayStop(tl, kProbeMinNs, kProbeMaxNs)) return;
    cut = true;
    steady = tl.back().first - tl.front().first < kProbeMaxNs;
    if (options_.upload) {
      uploader_.Abandon();
    } else {
      client_.Abandon();
    }
  };
  // The acknowledged bytes of an upload are read on a timer; a download's arrivals come as events.
  QTimer watch;
  watch.setInterval(20);
  connect(&watch, &QTimer::timeout, this, mayStop);
  if (!options_.upload) {
    client_.setByteRange(probeBytes);
    client_.onBody = [&mayStop](std::int64_t) { mayStop(); };
  }
  if (progress_) progress_->setStatus(CliText::tr("probe"));
  probing_ = true;
  downloading_ = true;
  try {
    if (options_.upload) {
      watch.start();
      transfer(options_.url1, probeBytes);
    } else {
      download(options_.url1);
      checkSameFile();
    }
  } catch (const PlatformError& e) {
    report_.stop = MeasureReport::Stop::Error;
    report_.error = failureText(e);
  }
  watch.stop();
  downloading_ = false;
  probing_ = false;
  client_.onBody = nullptr;
  client_.setByteRange(0);
  const HttpClient::Facts& f = client_.facts();
  const bool rangeClipped = !options_.upload && f.rangeClipped;
  const bool rangeIgnored = !options_.upload && f.rangeIgnored;
  ProbeReport probe;
  probe.bytes = bytesTransferred();
  probe.ttfbMs = ttfbMs();
  const Timeline& tl = timeline();
  if (!tl.empty()) probe.ms = (tl.back().first - tl.front().first) / 1e6;
  report_.bytesMoved += headBytes() + sentBytes();
  if (!peer().isNull()) addresses_.push_back(peer());
  rangesIgnored_ = rangesIgnored_ || rangeIgnored;
  probe.figures = analyseProbe(tl);
  report_.probe = probe;
  if (interrupted_) report_.stop = MeasureReport::Stop::Interrupted;
  if (report_.stop != MeasureReport::Stop::Finished) return false;
  if (!cut && probe.bytes < probeBytes && !rangeClipped && !rangeIgnored) {
    report_.stop = MeasureReport::Stop::Error;
    report_.error = CliText::tr("The probe ended after %1 of %2 bytes.").arg(probe.bytes).arg(probeBytes);
    return false;
  }
  // A probe too short to show a ramp (a fast line, a small file) is all rate.
  ProbeFigures figures =
      probe.figures.value_or(ProbeFigures{probe.bytes / std::max(probe.ms / 1000, 0.001), 0, 0, 0, false, 0, 0, false});
  // A probe that never held steady, or that waited for a lost packet's time-out, saw a line whose
  // rate swings: its second half may have caught a good spell, so the mean of the whole probe is
  // the surer rate, and the ramp is lost in the swings.
  if ((cut && !steady) || findStall(f.timeline, meanRate(f.timeline))) {
    probeUnsteady_ = true;
    figures.unsteady = true;
    if (const double mean = meanRate(tl); mean > 0) figures.bytesPerSec = mean;
    figures.rampBytes = figures.burstBytes = 0;
    figures.rampLossMs = figures.burstBytesPerSec = 0;
    probe.figures = figures;
    report_.probe = probe;
  }
  SizeRule rule;
  rule.seconds = options_.seconds;
  rule.rounds = options_.rounds;
  rule.headReserve = kHeadReserve;
  rule.budgetBytes =
      options_.maxBytes - ((cut || rangeIgnored) ? probeBytes + kHeadReserve : headBytes() + sentBytes());
  rule.fileSize = options_.upload ? -1 : f.resourceSize;
  // An upload's fixed cost is the round trip to the server's answer: its smoothed RTT stands in.
  const double fixedMs = options_.upload ? uploadRttMs() : probe.ttfbMs;
  const SizePlan plan = fitSizes(figures, std::max(fixedMs, 0.0), rule);
  options_.large = plan.large;
  options_.small = plan.small;
  report_.plannedLarge = plan.large;
  report_.plannedSmall = plan.small;
  report_.sizesFitted = true;
  report_.wantedLarge = plan.wantedLarge;
  fileShort_ = plan.limitedByFile;
  budgetLimited_ = plan.limitedByBudget;
  if (progress_) {
    progress_->printLine(CliText::tr("probe  %1 bytes in %2 ms  settled at %3 byte/s after %4 bytes  sizes %5 / %6")
                             .arg(probe.bytes)
                             .arg(probe.ms, 0, 'f', 0)
                             .arg(figures.bytesPerSec, 0, 'f', 0)
                             .arg(figures.rampBytes)
                             .arg(plan.large)
                             .arg(plan.small));
  }
  return true;
}

void MeasureRun::addFigures() {
  std::vector<double> ttfbs;
  for (const DownloadRow& row : report_.downloads) {
    if (row.ttfbMs >= 0) ttfbs.push_back(row.ttfbMs);
  }
  if (!ttfbs.empty()) report_.latencyMs = median(ttfbs);
  if (!addresses_.empty()) {
    report_.serverAddress = addressText(addresses_.front());
    bool v4 = false;
    addresses_.front().toIPv4Address(&v4);
    report_.addressFamily = v4 ? QStringLiteral("IPv4") : QStringLiteral("IPv6");
  }
  const auto warn = [this](const char* code, const QString& text) {
    report_.warnings.push_back({QString::fromLatin1(code), text});
  };
  const bool complete = report_.stop == MeasureReport::Stop::Finished && report_.result.speed.has_value();
  const MeasurementTable& t = engine_.measurements();
  if (complete) report_.interval = fitInterval(t);
  if (complete) {
    const double bytesPerSec = report_.result.speed->kbps * 1024 / 8;
    int before = 0;
    int told = 0;
    for (const Timeline& tl : smallTimelines_) {
      if (const auto b = endedBeforeSettled(tl, bytesPerSec)) {
        ++told;
        before += *b;
      }
    }
    const bool probeSays =
        report_.probe && report_.probe->figures && options_.small < report_.probe->figures->rampBytes;
    if ((told > 0 && 2 * before > told) || probeSays) {
      warn(warning::kSmallNotSettled,
           CliText::tr("The small download ended before the rate settled (slow start or a shaper's burst): the "
                       "estimate is biased. Use a larger small size (or let the sizes be fitted)."));
    }
  }
  if (!report_.downloads.empty()) {
    long double sum = 0;
    int n = 0;
    for (const DownloadRow& row : report_.downloads) {
      if (row.url == 1 && !row.repeated) {
        sum += row.receiveMs;
        ++n;
      }
    }
    if (n > 0 && sum / n < 1000) {
      warn(warning::kLargeShort,
           CliText::tr("The large download took under 1 s: timer steps and stalls weigh more. Use a larger "
                       "file or --seconds."));
      // Too short to time even to the microsecond: a budget or a file too small for the line.
      if (options_.oneUrl && sum / n < kLargeMinMs) holdBack(warning::kLargeShort);
    }
  }
  if (rangesIgnored_) {
    warn(warning::kRangesIgnored,
         CliText::tr("The server ignores ranges: it sent the whole file each time and the first bytes were timed."));
  }
  if (fileShort_) {
    warn(warning::kFileShort, CliText::tr("The file is shorter than the line needs (%1 bytes were wanted): its whole "
                                          "length was used. A larger file gives a surer figure.")
                                  .arg(report_.wantedLarge ? report_.wantedLarge : report_.plannedLarge));
  }
  if (budgetLimited_) {
    warn(warning::kBudgetLimited, CliText::tr("--max-bytes made the downloads smaller than the line needs."));
  }
  for (const QHostAddress& a : addresses_) {
    if (a != addresses_.front()) {
      warn(warning::kAddressesDiffer,
           CliText::tr("The downloads came from different server addresses (%1 and %2): they may not share one "
                       "path.")
               .arg(addressText(addresses_.front()), addressText(a)));
      break;
    }
  }
  // Two files have no probe: the large download shows a burst as well.
  const std::optional<ProbeFigures> burst =
      report_.probe && report_.probe->figures
          ? report_.probe->figures
          : analyseProbe(largeTimelines_.empty() ? Timeline() : largeTimelines_.back());
  if (burst && burst->burstBytes > 0) {
    const bool inside = 2 * burst->burstBytes > engine_.measurements().Bytes[1];
    warn(warning::kBurst,
         (inside ? CliText::tr("The first %1 MiB came at %2 Mbit/s, and the small file is within twice that: the "
                               "figure is too high. Use a small file of at least twice the burst.")
                 : CliText::tr("The first %1 MiB came at %2 Mbit/s; the figure is the sustained rate."))
             .arg(mibText(static_cast<double>(burst->burstBytes)), mbitText(burst->burstBytesPerSec)));
    if (inside && complete) holdBack(warning::kBurst);
  }
  QStringList stalls;
  for (std::size_t i = 0; i < report_.downloads.size(); ++i) {
    const DownloadRow& row = report_.downloads[i];
    if (!row.stall) continue;
    stalls << (options_.upload ? (row.repeated ? CliText::tr("upload %1 waited %2 ms and was made again")
                                               : CliText::tr("upload %1 waited %2 ms"))
                               : (row.repeated ? CliText::tr("download %1 waited %2 ms and was made again")
                                               : CliText::tr("download %1 waited %2 ms")))
                  .arg(i + 1)
                  .arg(row.stall->gapMs, 0, 'f', 0);
  }
  if (!stalls.isEmpty()) {
    warn(warning::kStall, CliText::tr("Stalled: %1.").arg(stalls.join(QStringLiteral("; "))));
  }
  if (probeUnsteady_) {
    warn(warning::kLineUnsteady, CliText::tr("The line's rate did not hold steady during the probe (loss, or a "
                                             "line that keeps changing): the sizes were made long enough to "
                                             "average it, and the figure is less sure."));
  }
  // Downloads only: an upload's acknowledged bytes run ahead of the server by its buffers, and its
  // second half has not been shown to hold on a steady line.
  if (complete && !options_.upload) {
    std::vector<double> rates;
    for (const Timeline& tl : largeTimelines_) {
      if (const auto rate = secondHalfRate(tl)) rates.push_back(*rate);
    }
    const double estimate = report_.result.speed->kbps * 128;
    const double sustained = rates.empty() ? 0 : median(rates);
    // Above what the line sustains: a shaper's burst at the start of every response, which the
    // small download carries only in part (with two files, or a burst that drains slowly).
    if (sustained > 0 && estimate > 1.03 * sustained) {
      warn(warning::kBurst, CliText::tr("The estimate is %1 % above what the large downloads sustained in their "
                                        "second halves (%2 Mbit/s): the start of every response came faster, and "
                                        "the small download carries less of it than the large. Use a larger small "
                                        "file, or let the sizes be fitted.")
                                .arg(QString::number((estimate / sustained - 1) * 100, 'f', 1), mbitText(sustained)));
      holdBack(warning::kBurst);
    }
    if (sustained > 0 && std::abs(sustained - estimate) > 0.1 * estimate) {
      warn(warning::kLineUnsteady,
           CliText::tr("The large downloads ran at %1 Mbit/s in their second halves, the estimate is %2 Mbit/s: "
                       "the line's rate did not hold (loss, a changing line). Measure again, or longer with "
                       "--seconds.")
               .arg(mbitText(sustained), mbitText(estimate)));
      holdBack(warning::kLineUnsteady);
    }
  }
  if (complete && report_.interval) {
    // The estimate rests on the averages; one round far off moves them, its median does not.
    const std::optional<double> roundKbps = medianRoundKbps(t);
    const SpeedInterval& in = *report_.interval;
    if (roundKbps && (*roundKbps < in.lowKbps || *roundKbps > in.highKbps)) {
      warn(warning::kLineUnsteady,
           CliText::tr("The rounds disagree with the estimate: their median, %1 Mbit/s, is outside its 95 % "
                       "interval. Measure again.")
               .arg(mbitText(*roundKbps * 128)));
      holdBack(warning::kLineUnsteady);
    }
  }
  if (report_.interval && report_.interval->halfWidthPercent > 5) {
    warn(warning::kIntervalWide,
         CliText::tr("The 95 % interval is wider than ±5 %: the line or the machine was unsteady. "
                     "Measure again, or with more --rounds."));
  }
}

void MeasureRun::interrupt() {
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

// The window keeps the platform's reset text for a server that closed at once; a script's reader
// is told what happened, by the probe and the downloads alike.
QString MeasureRun::failureText(const PlatformError& e) const {
  return !options_.upload && client_.closedWithoutResponse()
             ? errorDisplayText(CliText::tr("The server closed the connection without sending a byte"))
             : errorText(e.message());
}

void MeasureRun::finish() {
  done_ = true;
  loop_.quit();
}

void MeasureRun::showStatus(const QString& text) {
  if (progress_) progress_->setStatus(localText(text));
}

void MeasureRun::showBox(const QString&) {
  // The texts of the boxes are in the engine's result, for the report.
}

void MeasureRun::refusePair(const UrlPairCheck& check) {
  report_.stop = MeasureReport::Stop::Refused;
  report_.error = localText(check.status);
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
  // Probes beside the large transfer: fresh connections queue behind what it put on the line.
  const bool loaded = options_.loadedLatency && u == 0;
  if (loaded) {
    try {
      latency_.setUrl(url);
      latency_.start(200);
    } catch (const PlatformError&) {}
  }
  const auto collect = [this, loaded] {
    if (!loaded || !latency_.running()) return;
    latency_.stop();
    for (const LatencyProbe::Sample& s : latency_.samples()) {
      if (!s.lost && s.handshakeMs >= 0) report_.loadedMs.push_back(s.handshakeMs);
    }
  };
  try {
    if (options_.upload) {
      transfer(url, size);
      collect();
      // Put() returns at the status line, after the whole body: the upload's end.
      if (!interrupted_) engine_.succeeded(size);
    } else {
      transfer(url, size);
      collect();
    }
  } catch (const PlatformError&) {
    collect();
    throw;
  }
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
    throw PlatformError(CliText::tr("The file changed during the measurement: %1").arg(redactUrl(current_)));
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
  // Over one URL the probe knows the line's pace; two files have only their own.
  const bool probed = report_.probe && report_.probe->figures;
  row.stall = findStall(tl, probed ? report_.probe->figures->bytesPerSec : meanRate(tl));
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
            .arg(formatReceiveMs(row.receiveMs))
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
  if (repeats_ >= kMaxRepeats) return false;
  // The downloads still to come, this one's repetition among them, must fit the budget.
  const std::int64_t sizes[2] = {options_.large, options_.small};
  std::int64_t left = 0;
  for (int k = 0; k < 2; ++k) left += (options_.rounds - countedDownloads_[k]) * (sizes[k] + kHeadReserve);
  if (report_.bytesMoved + left > options_.maxBytes) return false;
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
    report_.result.message = it->text;
    return;
  }
}

}  // namespace qv::cli
