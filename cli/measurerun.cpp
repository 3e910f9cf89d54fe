#include "cli/measurerun.h"

#include <QElapsedTimer>

#include "cli/progress.h"
#include "measure/resultlog.h"
#include "measure/rundatetime.h"
#include "platform/errors.h"

namespace qv::cli {

int exitStatus(const MeasureReport& report) {
  switch (report.stop) {
    case MeasureReport::Stop::Refused:
    case MeasureReport::Stop::Error:
      return kExitError;
    case MeasureReport::Stop::Interrupted:
      return kExitInterrupted;
    case MeasureReport::Stop::Finished:
      break;
  }
  if (!report.logError.isEmpty()) return kExitError;
  return report.result.outcome == RunResult::Outcome::Accepted ? kExitAccepted : kExitJudged;
}

MeasureRun::MeasureRun(MeasureOptions options, Progress* progress, QObject* parent)
    : QObject(parent), options_(std::move(options)), progress_(progress), engine_(*this, options_.rounds) {
  client_.setTlsAllowed(true, options_.extraCas);
  client_.setTimeouts(options_.connectTimeoutMs, options_.maxTimeMs);
  client_.onConnect = [this] { engine_.connected(); };
  client_.onSuccess = [this] { engine_.succeeded(client_.bytesTotal()); };
  pause_.setSingleShot(true);
  pause_.setInterval(options_.pauseMs);
  connect(&pause_, &QTimer::timeout, this, [this] { step([this] { engine_.startDownload(nextUrl_); }); });
  report_.url1 = options_.url1;
  report_.url2 = options_.url2;
  report_.rounds = options_.rounds;
}

MeasureRun::~MeasureRun() = default;

MeasureReport MeasureRun::exec() {
  report_.began = QDateTime::currentDateTime();
  QElapsedTimer clock;
  clock.start();
  step([this] { engine_.start(options_.url1, options_.url2, UrlRules::CommandLine); });
  if (!done_) loop_.exec();
  report_.result = engine_.result();
  report_.durationMs = clock.elapsed();
  return report_;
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
    report_.error = errorDisplayText(client_.closedWithoutResponse()
                                         ? QStringLiteral("The server closed the connection without sending a byte")
                                         : e.message());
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
  if (progress_) progress_->setStatus(text);
}

void MeasureRun::showBox(const QString&) {
  // The texts of the boxes are in the engine's result, for the report.
}

void MeasureRun::refusePair(const UrlPairCheck& check) {
  report_.stop = MeasureReport::Stop::Refused;
  report_.error = check.status;
}

void MeasureRun::stampStart(const QDateTime& started) {
  report_.started = started;
  report_.startedText = formatRunDateTime(started);
  report_.host = engine_.runState().Host1;
}

void MeasureRun::fetch(int u) {
  if (progress_) {
    progress_->startDownload([this] { return std::pair<qint64, qint64>(client_.bytesReceived(), client_.bytesTotal()); });
  }
  downloading_ = true;
  client_.Get(u == 0 ? options_.url1 : options_.url2);
  downloading_ = false;
  if (progress_) progress_->endDownload();
}

void MeasureRun::recordDownload(int u, int r) {
  const MeasurementTable& t = engine_.measurements();
  const DownloadRow row{u + 1, r + 1, t.ConnectMs[u][r], t.ReceiveMs[u][r], t.Bytes[u], t.Rate[u][r]};
  report_.downloads.push_back(row);
  if (progress_) {
    progress_->endDownload();
    progress_->printLine(QStringLiteral("download %1/%2  URL %3  connect %4 ms  receive %5 ms  %6 bytes  %7 byte/s")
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
      options_.logFile, {options_.url1, options_.url2, report_.startedText, report_.kbpsText, report_.mbpsText});
  if (!out.written) report_.logError = errorDisplayText(out.error);
}

}  // namespace qv::cli
