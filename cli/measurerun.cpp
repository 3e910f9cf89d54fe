#include "cli/measurerun.h"

#include <QElapsedTimer>

#include "cli/clitext.h"
#include "cli/progress.h"
#include "measure/resultlog.h"
#include "measure/rundatetime.h"
#include "platform/errors.h"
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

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

int exitStatus(const MeasureReport& report) {
  switch (report.stop) {
    case MeasureReport::Stop::Refused:
    case MeasureReport::Stop::Error: return kExitError;
    case MeasureReport::Stop::Interrupted: return kExitInterrupted;
    case MeasureReport::Stop::Finished: break;
  }
  if (!report.logError.isEmpty()) return kExitError;
  return report.result.outcome == RunResult::Outcome::Accepted ? kExitAccepted : kExitJudged;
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
  client_.onSuccess = [this] {
    if (!probing_) engine_.succeeded(client_.bytesTotal());
  };
  client_.setRecordTimeline(true);
  pause_.setSingleShot(true);
  pause_.setInterval(options_.pauseMs);
  connect(&pause_, &QTimer::timeout, this, [this] { step([this] { engine_.startDownload(nextUrl_); }); });
  report_.url1 = redactUrl(options_.url1);
  report_.url2 = redactUrl(options_.url2);
  report_.rounds = options_.rounds;
  report_.oneUrl = options_.oneUrl;
  report_.plannedLarge = options_.large;
  report_.plannedSmall = options_.small;
}

MeasureRun::~MeasureRun() = default;

MeasureReport MeasureRun::exec() {
  report_.began = QDateTime::currentDateTime();
  QElapsedTimer clock;
  clock.start();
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
  client_.setByteRange(probeBytes);
  client_.onBody = [this, &cut](std::int64_t) {
    const Timeline& tl = client_.facts().timeline;
    if (probeMayStop(tl, kProbeMinNs, kProbeMaxNs)) {
      cut = true;
      client_.Abandon();
    }
  };
  if (progress_) progress_->setStatus(CliText::tr("probe"));
  probing_ = true;
  downloading_ = true;
  try {
    download(options_.url1);
  } catch (const PlatformError& e) {
    report_.stop = MeasureReport::Stop::Error;
    report_.error = errorText(e.message());
  }
  downloading_ = false;
  probing_ = false;
  client_.onBody = nullptr;
  client_.setByteRange(0);
  const HttpClient::Facts& f = client_.facts();
  ProbeReport probe;
  probe.bytes = client_.bytesReceived();
  if (f.firstByteNs >= 0 && f.requestSentNs >= 0) probe.ttfbMs = (f.firstByteNs - f.requestSentNs) / 1e6;
  if (!f.timeline.empty()) probe.ms = (f.timeline.back().first - f.timeline.front().first) / 1e6;
  report_.bytesMoved += f.headBytes + probe.bytes;
  if (!f.peer.isNull()) addresses_.push_back(f.peer);
  rangesIgnored_ = rangesIgnored_ || f.rangeIgnored;
  probe.figures = analyseProbe(f.timeline);
  report_.probe = probe;
  if (interrupted_) report_.stop = MeasureReport::Stop::Interrupted;
  if (report_.stop != MeasureReport::Stop::Finished) return false;
  if (!cut && probe.bytes < probeBytes && !f.rangeClipped && !f.rangeIgnored) {
    report_.stop = MeasureReport::Stop::Error;
    report_.error = CliText::tr("The probe ended after %1 of %2 bytes.").arg(probe.bytes).arg(probeBytes);
    return false;
  }
  // A probe too short to show a ramp (a fast line, a small file) is all rate.
  ProbeFigures figures =
      probe.figures.value_or(ProbeFigures{probe.bytes / std::max(probe.ms / 1000, 0.001), 0, 0, 0, false});
  SizeRule rule;
  rule.seconds = options_.seconds;
  rule.rounds = options_.rounds;
  rule.headReserve = kHeadReserve;
  rule.budgetBytes =
      options_.maxBytes - ((cut || f.rangeIgnored) ? probeBytes + kHeadReserve : f.headBytes + probe.bytes);
  rule.fileSize = f.resourceSize;
  const SizePlan plan = fitSizes(figures, probe.ttfbMs, rule);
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
      if (row.url == 1) {
        sum += row.receiveMs;
        ++n;
      }
    }
    if (n > 0 && sum / n < 1000) {
      warn(warning::kLargeShort,
           CliText::tr("The large download took under 1 s: timer steps and stalls weigh more. Use a larger "
                       "file or --seconds."));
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
    // The window keeps the platform's reset text for this; a script's reader is told what happened.
    report_.error = client_.closedWithoutResponse()
                        ? errorDisplayText(CliText::tr("The server closed the connection without sending a byte"))
                        : errorText(e.message());
  }
  if (interrupted_) {
    report_.stop = MeasureReport::Stop::Interrupted;
    pause_.stop();
  }
  if (!pause_.isActive()) finish();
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
    progress_->startDownload(
        [this] { return std::pair<qint64, qint64>(client_.bytesReceived(), client_.bytesTotal()); });
  }
  downloading_ = true;
  if (options_.oneUrl) client_.setByteRange(u == 0 ? options_.large : options_.small);
  download(u == 0 ? options_.url1 : options_.url2);
  downloading_ = false;
  if (progress_) progress_->endDownload();
}

// A redirect is followed once: the next downloads of the URL go where the first one ended, so that
// every timed download is one request.
void MeasureRun::download(const QString& url) {
  client_.Get(finalUrls_.value(url, url));
  const HttpClient::Facts& f = client_.facts();
  if (finalUrls_.contains(url) || f.redirects == 0) return;
  finalUrls_.insert(url, f.finalUrl);
  if (url == options_.url1) report_.finalUrl1 = redactUrl(f.finalUrl);
  if (url == options_.url2) report_.finalUrl2 = redactUrl(f.finalUrl);
}

void MeasureRun::recordDownload(int u, int r) {
  const MeasurementTable& t = engine_.measurements();
  const HttpClient::Facts& f = client_.facts();
  DownloadRow row{u + 1, r + 1, t.ConnectMs[u][r], t.ReceiveMs[u][r], t.Bytes[u], t.Rate[u][r], -1, {}};
  if (f.firstByteNs >= 0 && f.requestSentNs >= 0) row.ttfbMs = (f.firstByteNs - f.requestSentNs) / 1e6;
  row.address = addressText(f.peer);
  report_.downloads.push_back(row);
  report_.bytesMoved += f.headBytes + client_.bytesReceived();
  if (!f.peer.isNull()) addresses_.push_back(f.peer);
  rangesIgnored_ = rangesIgnored_ || f.rangeIgnored;
  fileShort_ = fileShort_ || f.rangeClipped;
  if (u == 1) smallTimelines_.push_back(f.timeline);
  if (progress_) {
    progress_->endDownload();
    progress_->printLine(CliText::tr("download %1/%2  URL %3  connect %4 ms  receive %5 ms  %6 bytes  %7 byte/s")
                             .arg(report_.downloads.size())
                             .arg(2 * engine_.rounds())
                             .arg(row.url)
                             .arg(row.connectMs)
                             .arg(formatReceiveMs(row.receiveMs))
                             .arg(row.bytes)
                             .arg(row.rate));
  }
}

void MeasureRun::armPause(int nextUrl) {
  nextUrl_ = nextUrl;
  pause_.start();
}

// Quietly: Ctrl-C leaves no one to tell of a cancelled download.
void MeasureRun::stopDownload() {
  if (downloading_) client_.Abandon();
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
  if (!out.written) report_.logError = errorText(out.error);
}

}  // namespace qv::cli
