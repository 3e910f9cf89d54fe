/*
 * Runs the `serve` exporter: scheduled line measurements on a runner thread, their results as JSON
 * lines and metrics, and HTTP answers built from those metrics. The constructor starts the runner
 * thread and loads the targets into the schedule, and start() arms the first timer. The chain then
 * repeats: runDue() queues one measureLine() to the runner, and the runner queues finished() back
 * to the main thread, which records the result and arms the next timer. running_ allows one run at
 * a time, and cut_ and current_ are the only state the runner shares. stop() and reload() come
 * from signals and act between runs or cut the current one short.
 */
#include "exporter/exporter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "exporter/linewriter.h"
#include "linerun/clitext.h"
#include "linerun/linerun.h"
#include "linerun/measurerun.h"
#include "linerun/output.h"
#include "linerun/report.h"
#include "linerun/signalwatch.h"
#include "platform/errors.h"
#include "translations/translations.h"

using namespace Qt::StringLiterals;

namespace qv::cli {
namespace {

void writeErr(const QString& text) { writeStream(stderr, (u"quorvel-cli serve: "_s + text + u'\n').toUtf8()); }

// Past this, SIGTERM does not wait for the runner any longer.
constexpr int kStopGraceMs = 800;

[[noreturn]] void endNow() {
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace

// Spreads 1 GiB a day over the day's runs, computed in double. Hourly: 2^30 × 3 600 000 / 86 400
// 000 ≈ 44.7 MB, kept. Every 15 minutes: ≈ 11.2 MB, raised to 32 MiB. Once a day or less often:
// capped at 1 GiB.
qint64 defaultMaxBytes(qint64 everyMs) {
  constexpr qint64 kPerDay = qint64{1} << 30;
  constexpr qint64 kDayMs = 24 * 3600 * 1000;
  const double share = static_cast<double>(kPerDay) * static_cast<double>(everyMs) / static_cast<double>(kDayMs);
  return std::clamp(static_cast<qint64>(share), qint64{32} << 20, kPerDay);
}

LineRequest lineRequest(const TargetConfig& target) {
  LineRequest request;
  MeasureOptions& options = request.options;
  options.url1 = target.url1;
  // A target without url2 measures url1 in both directions.
  options.oneUrl = target.url2.isEmpty();
  options.url2 = options.oneUrl ? target.url1 : target.url2;
  options.pauseMs = static_cast<int>(target.pauseMs);
  options.rounds = target.rounds;
  // A maxBytes of zero or less means none was set, so the default budget is used.
  options.maxBytes = target.maxBytes > 0 ? target.maxBytes : defaultMaxBytes(target.everyMs);
  options.connectTimeoutMs = 10000;
  options.idleLatency = options.loadedLatency = true;
  request.uploadUrl = target.upload;
  return request;
}

QString targetsBudgetProblem(const ServeConfig& config) {
  // Checks the targets in order and returns at the first problem, with its index and name, e.g.
  // "targets[2] (home): …".
  for (std::size_t i = 0; i < config.targets.size(); ++i) {
    const LineRequest request = lineRequest(config.targets[i]);
    const QString problem = fixedFilesProblem(request.options, !request.uploadUrl.isEmpty());
    if (!problem.isEmpty()) return u"targets[%1] (%2): %3"_s.arg(i).arg(config.targets[i].name, problem);
  }
  return {};
}

QString escapedForLine(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'\\') {
      out += u"\\\\"_s;
    } else if (u == u'\n') {
      out += u"\\n"_s;
    } else if (u == u'\r') {
      out += u"\\r"_s;
    } else if (u == u'\t') {
      out += u"\\t"_s;
    } else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029) {
      out += u"\\u%1"_s.arg(QString::number(static_cast<uint>(u), 16).rightJustified(4, u'0'));
    } else {
      out += c;
    }
  }
  return out;
}

Exporter::Exporter(ServeConfig config, QString configFile, Settings settings)
    : config_(std::move(config)),
      configFile_(std::move(configFile)),
      settings_(settings),
      metrics_(QCoreApplication::applicationVersion()),
      out_(std::make_unique<LineWriter>(settings.outputFd)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &Exporter::runDue);
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] {
    if (!running_) return;
    timedOut_ = true;
    // No upload after downloads that ran out of time.
    cut_->store(true);
    interruptRun();
  });
  if (settings_.handleSignals) {
    signals_ = std::make_unique<SignalWatch>(QList<int>{SIGTERM, SIGINT, SIGHUP});
    // The orderly stop below takes kStopGraceMs at most; this covers a main thread that is stuck.
    SignalWatch::endWithin(1);
    connect(signals_.get(), &SignalWatch::signalled, this, &Exporter::onSignal);
  }
  // runnerContext_ lives on the runner thread, so work queued to it runs there. deleteLater on
  // finished destroys it on that thread once the runner quits.
  runnerContext_ = new QObject;
  runnerContext_->moveToThread(&runner_);
  connect(&runner_, &QThread::finished, runnerContext_, &QObject::deleteLater);
  runner_.start();
  // Requires the runner to be started, because apply() and the schedule feed runDue(). The first
  // configuration is recorded as a successful load.
  apply();
  metrics_.setReload(true, QDateTime::currentMSecsSinceEpoch());
}

Exporter::Exporter(ServeConfig config, QString configFile)
    : Exporter(std::move(config), std::move(configFile), Settings{}) {}

Exporter::~Exporter() {
  // Destroying the HTTP front first stops respond() from touching metrics_ from its thread while
  // the rest is torn down.
  front_.reset();
  cut_->store(true);
  interruptRun();
  runner_.quit();
  // A runner stuck in a system call (a log on a hung disk) cannot be waited for.
  if (!runner_.wait(kStopGraceMs)) endNow();
}

qint64 Exporter::now() {
  // The schedule's clock: monotonic, so a step of the wall clock moves no target.
  static const QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

bool Exporter::listen(const ListenAddress& where) {
  front_ = std::make_unique<HttpFront>(
      [this](const QByteArray& path, const QByteArray& accept) { return respond(path, accept); }, settings_.http);
  QString error;
  if (!front_->listen(where, &error)) {
    writeErr(CliText::tr("cannot listen on %1:%2: %3").arg(where.host).arg(where.port).arg(error));
    return false;
  }
  writeErr(CliText::tr("listening on %1").arg(front_->urls().join(CliText::tr(" and "))));
  return true;
}

HttpAnswer Exporter::respond(const QByteArray& path, const QByteArray& accept) {
  if (path == "/metrics") {
    const Exposition flavour = negotiate(accept);
    // render() takes the metrics lock itself.
    return {200, contentType(flavour), render(flavour)};
  }
  if (path == "/-/healthy") return {200, "text/plain", "Healthy.\n"};
  if (path == "/-/ready") {
    // The HTTP thread reads metrics_ here while the main thread may be recording.
    std::lock_guard lock(metricsMutex_);
    // Ready once every target has a result to show.
    if (metrics_.allRan()) return {200, "text/plain", "Ready.\n"};
    // The HTTP answers are the exporter's interface, the same whatever the locale it runs under.
    return {503, "text/plain",
            (u"Waiting for the first run of: "_s + metrics_.waiting().join(u", "_s) + u'\n').toUtf8()};
  }
  if (path == "/") {
    return {200, "text/html",
            "<html><head><title>quorvel-cli serve</title></head><body><h1>quorvel-cli serve</h1>"
            "<p><a href=\"/metrics\">Metrics</a></p></body></html>\n"};
  }
  return {404, "text/plain", "Not found.\n"};
}

QByteArray Exporter::render(Exposition flavour) {
  std::lock_guard lock(metricsMutex_);
  // The count of dropped output lines is refreshed at each scrape, under the same lock as the
  // render.
  metrics_.setOutputDropped(out_->dropped());
  return metrics_.render(flavour);
}

void Exporter::start() { armNext(); }

void Exporter::apply() {
  std::vector<Schedule::Entry> entries;
  QStringList names;
  for (const TargetConfig& t : config_.targets) {
    entries.push_back({t.name, t.everyMs});
    names << t.name;
  }
  schedule_.setTargets(entries, now());
  std::lock_guard lock(metricsMutex_);
  metrics_.setTargets(names);
}

void Exporter::armNext() {
  // Nothing is armed while a run is in progress or stopping. finished() re-arms once the run ends.
  if (running_ || stopping_) return;
  const auto due = schedule_.nextDue();
  if (!due) return;
  // A target already due gives 0 and fires at once. The one-day ceiling keeps the delay within an
  // int.
  timer_.start(static_cast<int>(std::clamp<qint64>(*due - now(), 0, 24 * 3600000)));
}

void Exporter::interruptRun() {
  if (!runnerContext_) return;
  // Queued to the runner thread, where the MeasureRun lives. Between runs current_ holds null and
  // the call does nothing.
  QMetaObject::invokeMethod(
      runnerContext_,
      [current = current_] {
        if (auto* run = static_cast<MeasureRun*>(current->load())) run->interrupt();
      },
      Qt::QueuedConnection);
}

void Exporter::runDue() {
  if (running_ || stopping_) return;
  const auto name = schedule_.takeDue(now());
  // The timer can fire with nothing yet due, so it is simply re-armed.
  if (!name) {
    armNext();
    return;
  }
  const auto found = std::find_if(config_.targets.begin(), config_.targets.end(),
                                  [&](const TargetConfig& t) { return t.name == *name; });
  const TargetConfig& target = *found;
  LineRequest request = lineRequest(target);
  const Credentials logins{config_.logins, std::nullopt};
  request.options.url1 = withCredentials(request.options.url1, logins);
  request.options.url2 = withCredentials(request.options.url2, logins);
  request.uploadUrl = withCredentials(request.uploadUrl, logins);
  request.options.logFile = config_.log;
  // Log write failures come back in report.logError and are told once in finished().
  request.options.tellLogError = false;
  timedOut_ = false;
  // running_ must be set before the deadline starts, or the deadline's handler would ignore it.
  running_ = true;
  cut_->store(false);
  deadline_.start(static_cast<int>(std::min<qint64>(target.timeoutMs, 24 * 3600000)));
  const qint64 started = now();
  QPointer<Exporter> self(this);
  QMetaObject::invokeMethod(
      runnerContext_,
      [self, request, cut = cut_, current = current_, name = *name, started] {
        const auto runOne = [&](const MeasureOptions& o) {
          DirectionReport r;
          // Asked before each direction, so a cut or a timeout skips whatever has not started yet.
          if (cut->load()) {
            r.stop = DirectionReport::Stop::Interrupted;
            return r;
          }
          MeasureRun run(o);
          // Holds the run's address only while exec() runs, for interruptRun() to reach.
          current->store(&run);
          r = run.exec();
          current->store(nullptr);
          return r;
        };
        // Shared so the report outlives this lambda on its way to the main thread.
        auto report = std::make_shared<LineReport>(measureLine(request, runOne, [&] { return cut->load(); }));
        // Queued to the main thread; dropped with the exporter if it is gone.
        if (self) {
          QMetaObject::invokeMethod(
              self.data(), [self, name, started, report] { self->finished(name, started, report); },
              Qt::QueuedConnection);
        }
      },
      Qt::QueuedConnection);
}

void Exporter::finished(const QString& name, qint64 started, std::shared_ptr<LineReport> shared) {
  deadline_.stop();
  running_ = false;
  // During a stop, the cut-short run is neither recorded nor written.
  if (stopping_) {
    // Cut short by SIGTERM: not a result of the line.
    QCoreApplication::exit(0);
    return;
  }
  const LineReport& report = *shared;
  const DirectionReport& judged = worseDirection(report);
  // A deadline hit overrides the result name, so a run cut by it always counts as "timeout".
  const QString outcome = timedOut_ ? u"timeout"_s : resultName(judged);

  // The JSON line is the formatted report plus "target", with outcome.result replaced by the
  // outcome above.
  QJsonObject o = QJsonDocument::fromJson(formatMeasureReport(report, Format::Json)).object();
  o.insert(u"target"_s, name);
  QJsonObject result = o[u"outcome"_s].toObject();
  result.insert(u"result"_s, outcome);
  o.insert(u"outcome"_s, result);
  out_->post(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');

  if (outcome != u"accepted") {
    // Text such as "home: timeout" or "home: NAME: reason": the result's message for a finished
    // direction, else its error.
    const QString why = judged.stop == DirectionReport::Stop::Finished ? userText(judged.result.message) : judged.error;
    writeErr(escapedForLine(u"%1: %2%3"_s.arg(name, outcome, why.isEmpty() ? QString() : u": "_s + why.simplified())));
  }
  {
    std::lock_guard lock(metricsMutex_);
    metrics_.record(name, report, outcome);
    // Counted on every run, even though stderr tells each kind only once.
    if (!report.logError.isEmpty()) metrics_.addLogWriteFailure();
  }
  if (!report.logError.isEmpty()) {
    // Each kind of failure once: a full disk fills stderr no faster than the log.
    const QString kind = report.logError + u'\n' + report.logReason;
    if (logFailuresTold_.insert(kind).second) {
      writeErr(escapedForLine(CliText::tr("cannot write the result log %1: %2 (counted in "
                                          "quorvel_log_writes_failed_total; told once)")
                                  .arg(config_.log, report.logReason.isEmpty() ? report.logError : report.logReason)));
    }
  }
  // Rescheduled from the run's start, with a random offset in [-1, 1) handed to the schedule.
  schedule_.ran(name, started, now(), QRandomGenerator::global()->bounded(2.0) - 1.0);
  armNext();
}

void Exporter::stop() {
  // Repeated signals do nothing more after the first.
  if (stopping_) return;
  stopping_ = true;
  timer_.stop();
  writeErr(CliText::tr("stopping"));
  if (!running_) {
    QCoreApplication::exit(0);
    return;
  }
  cut_->store(true);
  interruptRun();
  // finished() ends the loop once the run gives up; a runner stuck in a system call does not.
  QTimer::singleShot(kStopGraceMs, this, [] { endNow(); });
}

void Exporter::onSignal(int number) {
  if (number == SIGHUP) {
    reload();
    return;
  }
  // SIGTERM and SIGINT both stop.
  stop();
}

void Exporter::reload() {
  if (configFile_.isEmpty()) {
    writeErr(CliText::tr("SIGHUP: no configuration file to read again"));
    return;
  }
  // The command-line --log and --netrc override the file, as at start. A netrc read failure
  // rejects the whole reload.
  ConfigResult read = readServeConfig(configFile_);
  if (read.config && !settings_.logOption.isEmpty()) read.config->log = settings_.logOption;
  if (read.config && !settings_.netrcOption.isEmpty()) {
    QString error;
    if (auto logins = Netrc::read(settings_.netrcOption, &error)) {
      read.config->logins = std::make_shared<const Netrc>(std::move(*logins));
    } else {
      read = {std::nullopt, error};
    }
  }
  // A new log is checked as the first one was at start.
  if (QString why; read.config && !read.config->log.isEmpty() && read.config->log != config_.log &&
                   !logWritable(read.config->log, &why)) {
    read = {std::nullopt, CliText::tr("cannot open %1: %2").arg(read.config->log, why)};
  }
  if (read.config) {
    if (const QString problem = targetsBudgetProblem(*read.config); !problem.isEmpty()) {
      read = {std::nullopt, problem};
    }
  }
  // Any failure above keeps config_ unchanged and records a failed reload.
  if (!read.config) {
    writeErr(escapedForLine(CliText::tr("keeping the configuration in use: ") + read.error));
    std::lock_guard lock(metricsMutex_);
    metrics_.setReload(false, QDateTime::currentMSecsSinceEpoch());
    return;
  }
  config_ = *read.config;
  apply();
  {
    std::lock_guard lock(metricsMutex_);
    metrics_.setReload(true, QDateTime::currentMSecsSinceEpoch());
  }
  writeErr(CliText::tr("configuration read again: %1 target(s)").arg(config_.targets.size()));
  // apply() has reset the schedule, so the old timer is dropped. If a run is in progress,
  // armNext() waits for finished().
  timer_.stop();
  armNext();
}

}  // namespace qv::cli
