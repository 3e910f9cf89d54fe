/*
 * Runs `quorvel-cli serve`. serveCommand checks the options and builds a ServeConfig, then an
 * Exporter object drives everything from the Qt event loop. A single-shot timer fires when
 * Schedule reports a target due. runDue then measures it synchronously through MeasureRun::exec,
 * downloads first and an optional upload after, prints one JSON line on stdout, records the
 * outcome in ExporterMetrics and arms the timer again. A second timer bounds each run and
 * interrupts it when it expires. SignalWatch delivers SIGHUP to reload the configuration and
 * SIGTERM or SIGINT to stop, while QHttpServer serves /metrics and the health routes from the same
 * metrics object.
 */
#include "cli/serve.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include "cli/clitext.h"
#include "cli/measurerun.h"
#include "cli/metrics.h"
#include "cli/report.h"
#include "cli/schedule.h"
#include "cli/serveconfig.h"
#include "cli/signalwatch.h"

using namespace Qt::StringLiterals;

namespace qv::cli {
namespace {

// Every diagnostic gets the command prefix and exactly one trailing newline, and is flushed so
// each message is written before the next step runs.
void writeErr(const QString& text) {
  const QByteArray bytes = (u"quorvel-cli serve: "_s + text + u'\n').toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
  std::fflush(stderr);
}

// Writes raw bytes with no prefix or newline added, so callers supply their own line end. It
// flushes after every write so a JSON-lines reader sees each run as soon as it ends.
void writeOut(const QByteArray& bytes) {
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

// Port 0 is kept as given, so the system picks a free port; listen() reports the real one read
// back from the socket.
struct Listen {
  QHostAddress address;
  quint16 port = 0;
};

// "ADDR:PORT", "[IPv6]:PORT" or ":PORT" (every address).
std::optional<Listen> parseListen(const QString& text) {
  // The last colon splits host from port, so "[::1]:9841" keeps the address's inner colons in the
  // host part. Text without any colon is refused.
  const qsizetype colon = text.lastIndexOf(u':');
  if (colon < 0) return std::nullopt;
  QString host = text.left(colon);
  bool ok = false;
  // An empty or non-numeric port fails toUInt. A number such as 70000 parses but is refused by the
  // range check.
  const uint port = text.mid(colon + 1).toUInt(&ok);
  if (!ok || port > 65535) return std::nullopt;
  // Brackets are stripped only as a matching pair, e.g. "[::1]" becomes "::1" before setAddress
  // sees it.
  if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
  Listen l;
  l.port = static_cast<quint16>(port);
  // ":9841" leaves an empty host, meaning every address. "localhost" is mapped by name because
  // setAddress only parses numeric addresses.
  if (host.isEmpty()) {
    l.address = QHostAddress::Any;
  } else if (host == u"localhost") {
    l.address = QHostAddress::LocalHost;
  } else if (!l.address.setAddress(host)) {
    return std::nullopt;
  }
  return l;
}

// Looks up a header case-insensitively, as HTTP header names are compared. It returns the first
// match, or an empty array when the header is absent, and negotiate receives that value as it is.
QByteArray header(const QHttpServerRequest& request, const QByteArray& name) {
  for (const auto& [key, value] : request.headers()) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

// Holds all run-time state of the exporter. At most one MeasureRun exists at a time; it lives on
// runDue's stack and current_ points to it only while exec() is running.
class Exporter : public QObject {
 public:
  // Timers and the signal handler are connected before apply() loads the targets into the schedule
  // and metrics. The first load is recorded as a successful reload. No run starts until start()
  // arms the timer.
  Exporter(ServeConfig config, QString configFile)
      : config_(std::move(config)),
        configFile_(std::move(configFile)),
        metrics_(QCoreApplication::applicationVersion()) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &Exporter::runDue);
    // The deadline only sets the flag and interrupts. runDue, still inside exec(), sees timedOut_
    // once exec returns and reports the run as "timeout".
    connect(&deadline_, &QTimer::timeout, this, [this] {
      if (!current_) return;
      timedOut_ = true;
      current_->interrupt();
    });
    deadline_.setSingleShot(true);
    connect(&signals_, &SignalWatch::signalled, this, &Exporter::onSignal);
    apply();
    metrics_.setReload(true, QDateTime::currentMSecsSinceEpoch());
    routes();
  }

  bool listen(const Listen& where) {
    // Our own socket, for the reason of a failure; the HTTP server takes it over.
    auto* tcp = new QTcpServer;
    if (!tcp->listen(where.address, where.port)) {
      writeErr(CliText::tr("cannot listen on %1:%2: %3")
                   .arg(where.address.toString())
                   .arg(where.port)
                   .arg(tcp->errorString()));
      delete tcp;
      return false;
    }
    // The port is read back from the socket, so ":0" reports the port the system chose rather than
    // 0.
    const quint16 port = tcp->serverPort();
    server_.bind(tcp);
    const QString host = where.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? u"[%1]"_s.arg(where.address.toString())
                             : where.address.toString();
    writeErr(CliText::tr("listening on http://%1:%2/").arg(host).arg(port));
    return true;
  }

  // Call this after a successful listen(). It only arms the first timer; the run itself happens
  // when the timer fires in the event loop.
  void start() { armNext(); }

 private:
  void routes() {
    server_.route(u"/metrics"_s, [this](const QHttpServerRequest& request) {
      // The Accept header picks the exposition flavour, and the same choice gives both the
      // Content-Type and the rendered body.
      const Exposition flavour = negotiate(header(request, "Accept"));
      return QHttpServerResponse(contentType(flavour), metrics_.render(flavour));
    });
    server_.route(u"/-/healthy"_s, [] { return QHttpServerResponse("text/plain", "Healthy.\n"); });
    server_.route(u"/-/ready"_s, [this] {
      // Ready once every target has a result to show.
      if (metrics_.allRan()) return QHttpServerResponse("text/plain", "Ready.\n");
      // The HTTP answers are the exporter's interface, the same whatever the locale it runs under.
      return QHttpServerResponse(
          "text/plain", (u"Waiting for the first run of: "_s + metrics_.waiting().join(u", "_s) + u'\n').toUtf8(),
          QHttpServerResponse::StatusCode::ServiceUnavailable);
    });
    server_.route(u"/"_s, [] {
      return QHttpServerResponse("text/html",
                                 "<html><head><title>quorvel-cli serve</title></head><body><h1>quorvel-cli serve</h1>"
                                 "<p><a href=\"/metrics\">Metrics</a></p></body></html>\n");
    });
  }

  // Rebuilds the schedule entries and the metric series from config_. It is called in the
  // constructor and after each good reload, with the current time handed to Schedule.
  void apply() {
    std::vector<Schedule::Entry> entries;
    QStringList names;
    for (const TargetConfig& t : config_.targets) {
      entries.push_back({t.name, t.everyMs});
      names << t.name;
    }
    schedule_.setTargets(entries, now());
    metrics_.setTargets(names);
  }

  static qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

  // Does nothing while a run is active or stopping, because runDue arms the timer again when it
  // ends. With no due target the timer stays off. The delay is clamped to 0..86,400,000 ms: an
  // overdue target fires at once, and the value fits QTimer's int.
  void armNext() {
    if (current_ || stopping_) return;
    const auto due = schedule_.nextDue();
    if (!due) return;
    timer_.start(static_cast<int>(std::clamp<qint64>(*due - now(), 0, 24 * 3600000)));
  }

  void runDue() {
    // Drops a timeout that arrives while a run is active or after a stop signal.
    if (current_ || stopping_) return;
    const auto name = schedule_.takeDue(now());
    // When nothing is due yet, the timer is only armed again.
    if (!name) {
      armNext();
      return;
    }
    const auto found = std::find_if(config_.targets.begin(), config_.targets.end(),
                                    [&](const TargetConfig& t) { return t.name == *name; });
    // A copy: SIGHUP during the run replaces the configuration under it.
    const TargetConfig copy = *found;
    const TargetConfig* target = &copy;
    MeasureOptions options;
    options.url1 = target->url1;
    options.url2 = target->url2;
    options.pauseMs = static_cast<int>(target->pauseMs);
    options.rounds = target->rounds;
    options.logFile = config_.log;
    // Every run probes latency both idle and under load. The file pair comes from the target and
    // the log file from the global configuration.
    options.idleLatency = options.loadedLatency = true;
    timedOut_ = false;
    // One deadline covers both the downloads and the upload. It is capped at 24 h so the value
    // fits QTimer's int milliseconds.
    deadline_.start(static_cast<int>(std::min<qint64>(target->timeoutMs, 24 * 3600000)));
    const qint64 started = now();
    // current_ is set only for the span of exec(), which lets the deadline and signal handlers
    // interrupt the run that is on the stack.
    const auto runOne = [this](const MeasureOptions& o) {
      MeasureRun run(o);
      current_ = &run;
      MeasureReport r = run.exec();
      current_ = nullptr;
      return r;
    };
    MeasureReport report = runOne(options);
    const int downloadStatus = exitStatus(report);
    // The upload is skipped when the downloads were stopped or timed out, so an interrupted run
    // does not start a second transfer.
    if (!target->upload.isEmpty() && !stopping_ && !timedOut_) {
      // The upload after the downloads, within the same deadline; the worse of the two is the outcome.
      MeasureOptions up = options;
      // The upload sends to one URL, writes no log of its own and skips the idle latency probe.
      up.url1 = up.url2 = target->upload;
      up.oneUrl = true;
      up.upload = true;
      up.logFile.clear();
      up.idleLatency = false;
      MeasureReport u = runOne(up);
      // Bufferbloat warnings go on the download report, which is compared with the upload report
      // when one exists.
      addBufferbloatWarnings(report, &u);
      report.uploadReport = std::make_shared<const MeasureReport>(std::move(u));
    } else {
      addBufferbloatWarnings(report, nullptr);
    }
    // Ends the deadline once both parts are done. A later expiry would find current_ null and
    // return anyway.
    deadline_.stop();
    if (stopping_) {
      // Cut short by SIGTERM: not a result of the line.
      QCoreApplication::exit(0);
      return;
    }
    // The worse direction names the outcome.
    const MeasureReport& judged =
        report.uploadReport && exitStatus(report) != downloadStatus ? *report.uploadReport : report;
    // A deadline hit overrides whatever the reports say.
    const QString outcome = timedOut_ ? u"timeout"_s : resultName(judged);
    writeOut(jsonLine(*name, report, outcome));
    if (outcome != u"accepted") {
      // A finished run explains itself with its result message; a run that stopped otherwise gives
      // its error text. simplified() collapses line breaks so the note stays on one stderr line.
      const QString why = judged.stop == MeasureReport::Stop::Finished ? userText(judged.result.message) : judged.error;
      writeErr(u"%1: %2%3"_s.arg(*name, outcome, why.isEmpty() ? QString() : u": "_s + why.simplified()));
    }
    metrics_.record(*name, report, outcome);
    // bounded(2.0) yields a value in [0, 2), so Schedule receives a jitter factor in [-1, 1) along
    // with the run's start and end times.
    schedule_.ran(*name, started, now(), QRandomGenerator::global()->bounded(2.0) - 1.0);
    armNext();
  }

  // Reuses the `measure` JSON layout, adds "target", and overwrites outcome.result with the
  // exporter's outcome so "timeout" shows there too. The result is one compact line with a
  // newline.
  static QByteArray jsonLine(const QString& target, const MeasureReport& report, const QString& outcome) {
    QJsonObject o = QJsonDocument::fromJson(formatMeasureReport(report, Format::Json)).object();
    o.insert(u"target"_s, target);
    QJsonObject result = o[u"outcome"_s].toObject();
    result.insert(u"result"_s, outcome);
    o.insert(u"outcome"_s, result);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
  }

  // SIGHUP reloads at any time, even during a run, because the run works on its own copy of the
  // target. A second SIGTERM or SIGINT is ignored once stopping.
  void onSignal(int number) {
    if (number == SIGHUP) {
      reload();
      return;
    }
    if (stopping_) return;
    stopping_ = true;
    timer_.stop();
    writeErr(CliText::tr("stopping"));
    if (current_) {
      // exec() returns at once; runDue() then ends the process from the outer loop.
      current_->interrupt();
    } else {
      // When idle, the event loop ends at once and serveCommand returns 0.
      QCoreApplication::exit(0);
    }
  }

  // A bad file leaves config_ and the schedule untouched and records a failed reload. A good one
  // replaces the targets, then the timer is stopped and armed again because the next due time may
  // have moved. During a run armNext does nothing, and runDue arms the timer when it ends.
  void reload() {
    if (configFile_.isEmpty()) {
      writeErr(CliText::tr("SIGHUP: no configuration file to read again"));
      return;
    }
    const ConfigResult read = readServeConfig(configFile_);
    if (!read.config) {
      writeErr(CliText::tr("keeping the configuration in use: ") + read.error);
      metrics_.setReload(false, now());
      return;
    }
    config_ = *read.config;
    apply();
    metrics_.setReload(true, now());
    writeErr(CliText::tr("configuration read again: %1 target(s)").arg(config_.targets.size()));
    timer_.stop();
    armNext();
  }

  ServeConfig config_;
  QString configFile_;
  // Built with the application version; shared by the HTTP routes, runDue and reload.
  ExporterMetrics metrics_;
  Schedule schedule_;
  QHttpServer server_;
  // Delivers the three signals that onSignal handles.
  SignalWatch signals_{{SIGTERM, SIGINT, SIGHUP}};
  // Single-shot timer that fires when the next target is due.
  QTimer timer_;
  // Single-shot limit on the current run.
  QTimer deadline_;
  // Does not own the run; it points at the MeasureRun local to runOne.
  MeasureRun* current_ = nullptr;
  // Set by the deadline and cleared at the start of each run.
  bool timedOut_ = false;
  // Set once by SIGTERM or SIGINT; it blocks new runs and any pending upload.
  bool stopping_ = false;
};

}  // namespace

// Checks in order: parse, help, stray arguments, --check-config, --listen, then exactly one of
// --config and --target. It returns kExitError on the first problem, before any socket is opened.
int serveCommand(const QStringList& args) {
  QCommandLineParser p;
  p.setApplicationDescription(CliText::tr(
      "Measures targets on a schedule and serves the results to Prometheus at /metrics (also /-/healthy and\n"
      "/-/ready). One run at a time; each target's runs are spread by up to a tenth of its interval.\n"
      "Every run is also printed on stdout as a JSON line with its \"target\".\n\n"
      "Targets come from --config FILE (JSON, read again on SIGHUP) or from one --target with --every.\n"
      "A target's optional \"upload\" URL is measured after its downloads; latency is probed in every run.\n"
      "Durations: 250ms, 10s, 30m, 1h, 1h30m. SIGTERM or SIGINT ends it (status 0), a run in progress too.\n"
      "Exit status 1: a usage or configuration error, or the address cannot be listened on."));
  const QCommandLineOption help = p.addHelpOption();
  const QCommandLineOption listen(
      u"listen"_s, CliText::tr("Address and port to serve on, e.g. 127.0.0.1:9841 or :9841."), u"ADDR:PORT"_s);
  const QCommandLineOption config(u"config"_s, CliText::tr("The targets, as a JSON file."), u"FILE"_s);
  const QCommandLineOption target(
      u"target"_s,
      CliText::tr("One target: its name and its large and small file, and with ,upload=URL an upload after them."),
      u"NAME=URL1,URL2[,upload=URL]"_s);
  const QCommandLineOption every(u"every"_s, CliText::tr("With --target: the interval between runs."), u"DURATION"_s);
  const QCommandLineOption rounds(u"rounds"_s, CliText::tr("With --target: downloads of each file (default 5)."),
                                  u"N"_s, u"5"_s);
  const QCommandLineOption pause(
      u"pause"_s, CliText::tr("With --target: pause between downloads in milliseconds (default %1).").arg(kPauseMs),
      u"MS"_s, QString::number(kPauseMs));
  const QCommandLineOption timeout(u"timeout"_s,
                                   CliText::tr("With --target: a run longer than this ends as timeout (default 10m)."),
                                   u"DURATION"_s, u"10m"_s);
  const QCommandLineOption check(u"check-config"_s,
                                 CliText::tr("Only read the configuration: exit 0 when it is good, else 1."));
  const QCommandLineOption log(
      u"log"_s, CliText::tr("Append every run the window would log to FILE, as the window's result log."), u"FILE"_s);
  p.addOptions({listen, config, target, every, rounds, pause, timeout, log, check});
  const auto usage = [](const QString& text) {
    writeErr(text + u'\n' + CliText::tr("Try '%1--help'.").arg(u"quorvel-cli serve "_s));
    return kExitError;
  };
  if (!p.parse(args)) return usage(p.errorText());
  if (p.isSet(help)) {
    QString text = p.helpText();
    // Qt's help text names the program by args[0]; the first occurrence is replaced with the
    // subcommand's name.
    const qsizetype at = text.indexOf(args.value(0));
    if (at >= 0) text.replace(at, args.value(0).size(), u"quorvel-cli serve"_s);
    writeOut(text.toUtf8());
    return kExitAccepted;
  }
  if (!p.positionalArguments().isEmpty())
    return usage(CliText::tr("unexpected argument '%1'").arg(p.positionalArguments()[0]));
  // Handled before --listen is required, so a file can be checked without choosing a port.
  if (p.isSet(check)) {
    if (!p.isSet(config)) return usage(CliText::tr("--check-config needs --config FILE"));
    const ConfigResult read = readServeConfig(p.value(config));
    if (!read.config) {
      writeErr(read.error);
      return kExitError;
    }
    writeOut(CliText::tr("%1: %2 target(s)\n").arg(p.value(config)).arg(read.config->targets.size()).toUtf8());
    return kExitAccepted;
  }
  if (!p.isSet(listen)) return usage(CliText::tr("--listen ADDR:PORT is needed"));
  const auto where = parseListen(p.value(listen));
  if (!where) return usage(CliText::tr("--listen takes ADDR:PORT, not '%1'").arg(p.value(listen)));
  // Giving both options or neither is refused alike.
  if (p.isSet(config) == p.isSet(target))
    return usage(CliText::tr("give either --config FILE or --target NAME=URL1,URL2"));

  ServeConfig cfg;
  if (p.isSet(config)) {
    // These options would be ignored alongside a file, so they are refused instead.
    for (const auto& o : {every, rounds, pause, timeout}) {
      if (p.isSet(o))
        return usage(CliText::tr("--%1 goes with --target; in a configuration file it is a key").arg(o.names()[0]));
    }
    const ConfigResult read = readServeConfig(p.value(config));
    if (!read.config) {
      writeErr(read.error);
      return kExitError;
    }
    cfg = *read.config;
  } else {
    QString error;
    auto t = parseTargetOption(p.value(target), &error);
    if (!t) return usage(u"--target: "_s + error);
    if (!p.isSet(every)) return usage(CliText::tr("--target needs --every DURATION"));
    const auto everyMs = parseDuration(p.value(every));
    if (!everyMs) return usage(CliText::tr("--every takes a duration such as 10s, 30m or 1h"));
    t->everyMs = *everyMs;
    const auto timeoutMs = parseDuration(p.value(timeout));
    if (!timeoutMs) return usage(CliText::tr("--timeout takes a duration such as 10s, 30m or 1h"));
    t->timeoutMs = *timeoutMs;
    bool ok = false;
    // Only a non-number fails here; checkTarget below then examines the finished target.
    t->rounds = p.value(rounds).toInt(&ok);
    if (!ok) return usage(CliText::tr("--rounds takes a number from 1 to 1000"));
    t->pauseMs = p.value(pause).toLongLong(&ok);
    if (!ok) return usage(CliText::tr("--pause takes milliseconds from 0 to 3600000"));
    if (const QString problem = checkTarget(*t); !problem.isEmpty()) return usage(u"--target "_s + problem);
    cfg.targets.push_back(*t);
  }
  // --log works with either source and replaces any log path read from the file.
  if (p.isSet(log)) cfg.log = p.value(log);

  // The JSON lines are a by-product: a reader that went away must not end the exporter.
  std::signal(SIGPIPE, SIG_IGN);
  // The file path is kept only with --config, so SIGHUP has something to read. With --target, a
  // reload reports that there is none.
  Exporter exporter(cfg, p.isSet(config) ? p.value(config) : QString());
  // A taken or invalid address ends with status 1 before the event loop starts.
  if (!exporter.listen(*where)) return kExitError;
  exporter.start();
  // Returns the code given to QCoreApplication::exit, which is 0 after a stop signal.
  return QCoreApplication::exec();
}

}  // namespace qv::cli
