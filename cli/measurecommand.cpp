/*
 * Implements the measure command. It declares the options and checks every value, refusing a bad
 * one with a usage error before any traffic. It then builds MeasureOptions, optionally takes its
 * URLs from a server's --nq configuration, and adds logins. It hands a download-and-upload request
 * to measureLine, whose runOne callback runs one MeasureRun at a time. A SignalWatch interrupts
 * the run in progress. The report is written to stdout or to an OutputTarget, errors are told on
 * stderr, and the exit status is derived from the report.
 */
#include <QCommandLineParser>
#include <QFile>
#include <QSslCertificate>

#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

#include "cli/command.h"
#include "cli/commandline.h"
#include "cli/nqsource.h"
#include "cli/outputtarget.h"
#include "exporter/serveconfig.h"
#include "linerun/clitext.h"
#include "linerun/credentials.h"
#include "linerun/linerun.h"
#include "linerun/measurerun.h"
#include "linerun/openmetrics.h"
#include "linerun/output.h"
#include "linerun/progress.h"
#include "linerun/report.h"
#include "linerun/signalwatch.h"
#include "measure/resultlog.h"
#include "platform/errors.h"

using namespace Qt::StringLiterals;

namespace qv::cli {

// Returns the process exit status. A bad option gives a usage error. A log file, output folder, CA
// file, --nq configuration or netrc that fails gives kExitError before anything is measured.
// Otherwise the status comes from the report, or is 128 plus the signal when the run was
// interrupted.
int measureCommand(const QStringList& args) {
  QCommandLineParser p;
  p.setApplicationDescription(CliText::tr(
      "Measures the line speed with one file, or with two files on one web server.\n"
      "A large and a small download are fetched alternately, N times each, and the speed is the difference of\n"
      "their sizes over the difference of their average receive times. http and https.\n\n"
      "With one URL both downloads are byte ranges of that file (the first BYTES of it). Their sizes are fitted\n"
      "to the line by a short probe first (one to three seconds): the small one ends well past the ramp up to the\n"
      "line's rate (TCP slow start, a shaper's burst), the large one takes --seconds longer. With two URLs,\n"
      "URL 1 is the large file and URL 2 the small one.\n\n"
      "Besides the estimate: per download the connect, time-to-first-byte and receive times; latency_ms, the\n"
      "median time to first byte; overhead_ms, the intercept of receive time over size (the part of every\n"
      "receive time that does not grow with the size: request, server and round trip, plus whatever the ramp\n"
      "costs both downloads alike); a 95 % interval from the fit of receive time on size; the server's address;\n"
      "and warnings where the figure is less sure.\n\n"
      "--upload URL sends generated bodies to URL after the downloads (or alone, without URL1): sizes fitted by\n"
      "an upload probe, timed to the server's answer, which must be 2xx after the whole body; the figures are\n"
      "under 'upload'. Latency: 10 probes at rest before the first transfer (handshake of a fresh connection).\n\n"
      "Capacity: after the timed transfers of each direction, working conditions as the IETF IPPM responsiveness\n"
      "draft builds them: load-generating connections, one more each interval (ID) until the moving average of\n"
      "goodput over MAD intervals is stable (SDT), at most --max-connections; then probes until responsiveness is\n"
      "stable too, each stage within MPS. 'capacity' is what the line carried at saturation, with its connections,\n"
      "a 95 % interval and the draft's confidence (low, medium, high); responsiveness is the draft's figure of\n"
      "foreign probes (TCP, TLS and HTTP round trips on fresh connections, at most MNP 100 a second and within PTC\n"
      "5 % of goodput) and self probes, the load connections' kernel RTT (TCP_INFO: over HTTP/1.1 a busy connection\n"
      "takes no request), each a single-sided trimmed mean at TMP 95 % over the last MAD intervals. loss_percent:\n"
      "the upload's retransmitted segments over segments sent, the download's out-of-order segments over\n"
      "segments received. --no-capacity runs the old load of four transfers for the latency under load instead;\n"
      "--no-latency leaves out the probes at rest (and, with --no-capacity, those under load).\n\n"
      "Exit status: 0 accepted; 2 ended by a test or marked by a verdict (the result is still printed);\n"
      "1 error (the pair, the network, a file, standard output); 130, 143, 129 interrupted by Ctrl-C, SIGTERM or\n"
      "SIGHUP (the downloads so far are printed, nothing is logged). With --upload, the worse of the two\n"
      "directions."));
  const QCommandLineOption help = p.addHelpOption();
  const QCommandLineOption format = formatOption();
  const QCommandLineOption log(
      u"log"_s,
      CliText::tr("Append the result to FILE as the window's result log does (Shift-JIS, CR LF), when the "
                  "window would log it."),
      u"FILE"_s);
  const QCommandLineOption pause(
      u"pause"_s, CliText::tr("Pause between downloads, a duration or bare milliseconds (default %1ms).").arg(kPauseMs),
      u"DURATION"_s, QString::number(kPauseMs));
  const QCommandLineOption rounds(
      u"rounds"_s, CliText::tr("Downloads of each file (default 5); the estimate uses all of them."), u"N"_s, u"5"_s);
  const QCommandLineOption cacert(u"cacert"_s, CliText::tr("Also trust the CA certificates in FILE (PEM) for https."),
                                  u"FILE"_s);
  const QCommandLineOption connectTimeout(
      u"connect-timeout"_s,
      CliText::tr("Give up a download not connected within SECONDS, TLS handshake included (default 10)."),
      u"SECONDS"_s, u"10"_s);
  const QCommandLineOption maxTime(
      u"max-time"_s,
      CliText::tr("Give up a download not complete within SECONDS from its start (default 600; 0: no "
                  "limit). Either limit ends the run with an error."),
      u"SECONDS"_s, u"600"_s);
  const QCommandLineOption name(
      u"name"_s, CliText::tr("With --format openmetrics: the target label of the run (default: none)."), u"NAME"_s);
  const QCommandLineOption output(
      u"output"_s,
      CliText::tr("Write the output to FILE instead of stdout, all at once: a file in the same folder "
                  "renamed over FILE (for node_exporter's textfile collector). A device, a FIFO or /dev/stdout "
                  "is written to as it is, never replaced."),
      u"FILE"_s);
  const QCommandLineOption large(
      u"large"_s, CliText::tr("One URL: bytes of the large download (with --small; no probe)."), u"BYTES"_s);
  const QCommandLineOption small(u"small"_s, CliText::tr("One URL: bytes of the small download (with --large)."),
                                 u"BYTES"_s);
  const QCommandLineOption seconds(
      u"seconds"_s, CliText::tr("One URL: the large download takes this much longer than the small (default 2)."),
      u"S"_s, u"2"_s);
  // The default is given as text: 1 << 30 is 1073741824 bytes, 1 GiB.
  const QCommandLineOption maxBytes(
      u"max-bytes"_s,
      CliText::tr(
          "The run moves at most this many bytes (default 1 GiB): probe, transfers, uploads and the latency load."),
      u"BYTES"_s, QString::number(qint64{1} << 30));
  const QCommandLineOption upload(
      u"upload"_s, CliText::tr("Also measure the upload: send generated bodies to URL (PUT unless told otherwise)."),
      u"URL"_s);
  const QCommandLineOption uploadMethod(
      u"upload-method"_s, CliText::tr("The upload's request method: put (default) or post."), u"METHOD"_s, u"put"_s);
  const QCommandLineOption noLatency(u"no-latency"_s, CliText::tr("No latency probes (at rest or under load)."));
  const QCommandLineOption netrc(
      u"netrc"_s, CliText::tr("Log in to the servers with ~/.netrc (in a systemd service: its credential \"netrc\"), "
                              "which must be readable by you alone. Also QUORVEL_USER and QUORVEL_PASSWORD."));
  const QCommandLineOption netrcFile(
      u"netrc-file"_s,
      CliText::tr("Log in to the servers with FILE (netrc format: machine, login, password, default)."), u"FILE"_s);
  const QCommandLineOption nq(
      u"nq"_s,
      CliText::tr("Measure with the URLs the server names in HOST/.well-known/nq (the IETF IPPM responsiveness "
                  "draft's configuration, version 1): its large object for the downloads, its upload URL (POST) "
                  "for the upload, its small object for the latency probes. HOST: a name (https), "
                  "https://HOST or http://HOST/. A configuration that breaks a rule ends the run before anything "
                  "is measured."),
      u"HOST"_s);
  const QCommandLineOption noCapacity(
      u"no-capacity"_s, CliText::tr("No capacity phase: after the timed transfers, four load transfers for the latency "
                                    "under load as before (cheaper)."));
  const QCommandLineOption connections(
      u"connections"_s,
      CliText::tr("The capacity phase's load-generating connections: N from the start, none added (1 to 16; default: "
                  "one more each interval until goodput is stable)."),
      u"N"_s);
  const QCommandLineOption interval(
      u"interval"_s,
      CliText::tr("ID, the interval duration: goodput is summed and a connection added per interval "
                  "(default 1 s)."),
      u"SECONDS"_s, u"1"_s);
  const QCommandLineOption movingAverage(
      u"moving-average"_s,
      CliText::tr("MAD, the moving average distance: intervals in a moving average and in a stability test "
                  "(default 4)."),
      u"N"_s, u"4"_s);
  const QCommandLineOption tolerance(
      u"stability-tolerance"_s,
      CliText::tr("SDT, the standard deviation tolerance: stable when the standard deviation of the last MAD moving "
                  "averages is within this percent of the latest (default 5)."),
      u"PERCENT"_s, u"5"_s);
  const QCommandLineOption stageLimit(
      u"stage-limit"_s, CliText::tr("MPS, the time limit of each stage (goodput, then responsiveness; default 10 s)."),
      u"SECONDS"_s, u"10"_s);
  const QCommandLineOption maxConnections(
      u"max-connections"_s, CliText::tr("The most load-generating connections (default 16)."), u"N"_s, u"16"_s);
  // Only options added here are recognised by the parser; the positional URLs are declared after.
  p.addOptions({format, log,        pause,       rounds,   cacert,        connectTimeout, maxTime,      name,
                output, large,      small,       seconds,  maxBytes,      upload,         uploadMethod, noLatency,
                nq,     noCapacity, connections, interval, movingAverage, tolerance,      stageLimit,   maxConnections,
                netrc,  netrcFile});
  p.addPositionalArgument(u"URL1"_s, CliText::tr("The file, or with URL2 the large file (none: --upload alone)."),
                          u"[URL1]"_s);
  p.addPositionalArgument(u"URL2"_s, CliText::tr("The small file, on the same host."), u"[URL2]"_s);
  const QString command = u"measure "_s;
  Format fmt = Format::Text;
  // parseCommand gives back a status when it has already finished, such as for --help or a parse
  // error. Otherwise it fills in fmt and the command goes on.
  if (const auto done = parseCommand(p, args, u"measure"_s, help, format, fmt)) return *done;
  const QStringList urls = p.positionalArguments();
  // Upload-only only when there is no URL and --upload is set. No URL and no --upload falls to the
  // usage error below, unless --nq is set.
  const bool uploadOnly = urls.isEmpty() && p.isSet(upload);
  if (p.isSet(nq) && (!urls.isEmpty() || p.isSet(upload)))
    return usageError(CliText::tr("--nq takes its URLs from the server: no URL and no --upload"), command);
  if (!p.isSet(nq) && !uploadOnly && urls.size() != 1 && urls.size() != 2)
    return usageError(CliText::tr("measure takes URL, or URL1 and URL2"), command);
  MeasureOptions options;
  options.url1 = urls.value(0);
  options.url2 = urls.value(1, urls.value(0));
  options.oneUrl = urls.size() < 2;
  // Lowercased first, so PUT or Post is accepted as well.
  const QString method = p.value(uploadMethod).toLower();
  if (method != u"put" && method != u"post")
    return usageError(CliText::tr("--upload-method takes put or post"), command);
  options.uploadMethod = method == u"post" ? HttpUpload::Method::Post : HttpUpload::Method::Put;
  // --no-latency turns off both the probes at rest and those under load.
  options.idleLatency = options.loadedLatency = !p.isSet(noLatency);
  options.capacity = !p.isSet(noCapacity);
  if (p.isSet(connections)) {
    const auto c = intOption(p, connections, 1, 16);
    if (!c) return usageError(CliText::tr("--connections takes a number from 1 to 16"), command);
    options.connections = *c;
  }
  {
    // Every working-conditions value is checked before any is stored. secondsOption's result is
    // kept in the millisecond fields, and 0.01 is its lower bound.
    const auto id = secondsOption(p, interval, 0.01);
    const auto mad = intOption(p, movingAverage, 2, 100);
    const auto mps = secondsOption(p, stageLimit, 0.01);
    const auto most = intOption(p, maxConnections, 1, 64);
    bool okSdt = false;
    const double sdt = p.value(tolerance).toDouble(&okSdt);
    if (!id || !mps) return usageError(CliText::tr("--interval and --stage-limit take seconds from 0.01"), command);
    if (!mad) return usageError(CliText::tr("--moving-average takes a number from 2 to 100"), command);
    if (!most) return usageError(CliText::tr("--max-connections takes a number from 1 to 64"), command);
    // Written as a negated range so that a NaN, whose comparisons are all false, is refused too.
    if (!okSdt || !(sdt > 0 && sdt <= 100))
      return usageError(CliText::tr("--stability-tolerance takes a percent above 0, at most 100"), command);
    options.working.intervalMs = *id;
    options.working.movingAverage = *mad;
    options.working.stageLimitMs = *mps;
    options.working.maxConnections = *most;
    options.working.stabilityTolerance = sdt;
  }
  // Both or neither: one of them alone is refused.
  if (p.isSet(large) != p.isSet(small)) return usageError(CliText::tr("--large and --small go together"), command);
  if (p.isSet(large)) {
    if (!options.oneUrl) return usageError(CliText::tr("--large and --small are for one URL"), command);
    bool okL = false;
    bool okS = false;
    options.large = p.value(large).toLongLong(&okL);
    options.small = p.value(small).toLongLong(&okS);
    // Needs 1 <= small < large <= 2147483647. For example, --large 1000 --small 1000 is refused
    // because large must be strictly greater.
    if (!okL || !okS || options.small < 1 || options.large <= options.small || options.large > 0x7fffffff) {
      return usageError(CliText::tr("--large and --small take bytes, 1 <= small < large <= 2147483647"), command);
    }
  }
  bool okSeconds = false;
  options.seconds = p.value(seconds).toDouble(&okSeconds);
  // The negated range also refuses NaN. Example: 0.05 or 4000 is refused, 2 is accepted.
  if (!okSeconds || !(options.seconds >= 0.1 && options.seconds <= 3600)) {
    return usageError(CliText::tr("--seconds takes a number from 0.1 to 3600"), command);
  }
  bool okMax = false;
  options.maxBytes = p.value(maxBytes).toLongLong(&okMax);
  // toLongLong fails on non-digits and on overflow; zero and negative values are refused as well.
  if (!okMax || options.maxBytes < 1)
    return usageError(CliText::tr("--max-bytes takes a positive number of bytes"), command);
  options.logFile = p.value(log);
  // Checked before the run, so a log that cannot be written fails before any byte is moved; why
  // carries the reason.
  if (QString why; !options.logFile.isEmpty() && !logWritable(options.logFile, &why)) {
    writeErr(CliText::tr("quorvel-cli: cannot write the result log %1: %2").arg(options.logFile, why));
    return kExitError;
  }
  // A missing or read-only folder is told before any byte is moved, not after the whole run.
  std::optional<OutputTarget> target;
  if (p.isSet(output)) {
    target.emplace(p.value(output));
    if (const QString refused = target->check(); !refused.isEmpty()) {
      writeErr(refused);
      return kExitError;
    }
  }
  // A pause of at most an hour is 3600000 ms, which fits the int it is cast to.
  const auto pauseMs = parsePause(p.value(pause));
  if (!pauseMs)
    return usageError(CliText::tr("--pause takes a duration up to 1h such as 250ms or 2s, or milliseconds"), command);
  options.pauseMs = static_cast<int>(*pauseMs);
  const auto n = intOption(p, rounds, 1, 1000);
  if (!n) return usageError(CliText::tr("--rounds takes a number from 1 to 1000"), command);
  options.rounds = *n;
  // The connect timeout needs at least 0.001 s. --max-time below takes 0, which its help text
  // reads as no limit.
  const auto connectMs = secondsOption(p, connectTimeout, 0.001);
  if (!connectMs) return usageError(CliText::tr("--connect-timeout takes seconds from 0.001 to 86400"), command);
  options.connectTimeoutMs = *connectMs;
  const auto maxMs = secondsOption(p, maxTime, 0);
  if (!maxMs) return usageError(CliText::tr("--max-time takes seconds from 0 to 86400"), command);
  options.maxTimeMs = *maxMs;
  if (p.isSet(cacert)) {
    const QString file = p.value(cacert);
    // Opened first so that a missing or unreadable file is told with the system's reason;
    // QSslCertificate::fromPath alone would only give an empty list.
    if (QFile in(file); !in.open(QIODevice::ReadOnly)) {
      writeErr(u"quorvel-cli: "_s + CliText::tr("cannot open %1: %2").arg(file, in.errorString()));
      return kExitError;
    }
    // FixedString makes the path be taken literally, not as a wildcard pattern.
    options.extraCas = QSslCertificate::fromPath(file, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    if (options.extraCas.isEmpty()) {
      writeErr(CliText::tr("No PEM certificate in %1.").arg(file));
      return kExitError;
    }
  }

  QString uploadUrl = p.value(upload);
  if (p.isSet(nq)) {
    // Uses the extra CAs and the connect timeout, which is why both are parsed before this step.
    // The result holds either an error text or the configuration.
    const auto config = fetchNqConfig(p.value(nq), options.extraCas, options.connectTimeoutMs);
    if (const QString* error = std::get_if<QString>(&config)) {
      writeErr(u"quorvel-cli: "_s + *error);
      return kExitError;
    }
    const NqConfig& c = std::get<NqConfig>(config);
    // Both downloads are byte ranges of the large object, as with one URL on the command line.
    options.url1 = options.url2 = c.largeUrl;
    options.oneUrl = true;
    options.probeUrl = c.smallUrl;
    uploadUrl = c.uploadUrl;
    // The draft's uploads are POSTs; --upload-method still rules when given.
    if (!p.isSet(uploadMethod)) options.uploadMethod = HttpUpload::Method::Post;
  }
  // Logins from where no other user can read them; a password on the command line is in ps.
  Credentials credentials;
  // The environment's login is always read; a netrc is read only when asked for.
  credentials.environment = loginFromEnvironment();
  if (p.isSet(netrc) || p.isSet(netrcFile)) {
    const QString path = p.isSet(netrcFile) ? p.value(netrcFile) : defaultNetrcPath();
    QString error;
    if (auto read = Netrc::read(path, &error)) {
      credentials.netrc = std::make_shared<const Netrc>(std::move(*read));
    } else if (p.isSet(netrcFile) || QFile::exists(path)) {
      writeErr(u"quorvel-cli: "_s + error);
      return kExitError;
    }
  }
  // Only a warning, and the run goes on. It is checked before logins are merged in, so a password
  // from netrc or the environment is not counted.
  if (hasPassword(options.url1) || hasPassword(options.url2) || hasPassword(uploadUrl))
    writeErr(u"quorvel-cli: "_s + passwordOnCommandLineWarning());
  options.url1 = withCredentials(options.url1, credentials);
  options.url2 = withCredentials(options.url2, credentials);

  // Progress goes to stderr; the flag tells whether stderr is a terminal.
  Progress progress(stderr, ::isatty(STDERR_FILENO) == 1);
  if (fmt == Format::Text && outputsShareTerminal()) progress.setLines(false);
  SignalWatch watch({SIGINT, SIGTERM, SIGHUP});
  // signal keeps the first signal that came. running points at the MeasureRun in progress and is
  // null between runs.
  int signal = 0;
  MeasureRun* running = nullptr;
  // Only the first signal is recorded. A run in progress is interrupted; between runs the stopped
  // predicate passed to measureLine sees the signal instead, so the upload is not started.
  QObject::connect(&watch, &SignalWatch::signalled, &watch, [&](int s) {
    if (signal == 0) signal = s;
    if (running) running->interrupt();
  });
  // The run lives on this lambda's stack, so running is cleared before the run is destroyed; the
  // signal handler never reaches a destroyed run.
  const auto runOne = [&](const MeasureOptions& o) {
    MeasureRun run(o, &progress);
    running = &run;
    DirectionReport r = run.exec();
    running = nullptr;
    return r;
  };
  // The upload URL gets its logins here; the download URLs got theirs above.
  LineRequest line{options, withCredentials(uploadUrl, credentials)};
  // An empty url1 is what marks the line as upload-only to measureLine.
  if (uploadOnly) line.options.url1.clear();
  const LineReport report = measureLine(line, runOne, [&] { return signal != 0; });
  // Becomes false only when writing to stdout fails.
  bool written = true;
  // A scraper is told of a refused pair as of any failed run; the other outputs say it on stderr only.
  if (report.first().stop != DirectionReport::Stop::Refused || fmt == Format::OpenMetrics) {
    QByteArray out =
        fmt == Format::OpenMetrics ? openMetricsRun(report, p.value(name)) : formatMeasureReport(report, fmt);
    if (target) {
      // The target writes the whole output at once. A failure returns at once, before the
      // per-direction errors are told.
      if (const QString failed = target->write(out); !failed.isEmpty()) {
        writeErr(failed);
        return kExitError;
      }
    } else {
      // csvForOutput is applied only on stdout; an output file gets the CSV bytes as they were
      // formatted.
      written = writeOut(fmt == Format::Csv ? csvForOutput(out) : out);
    }
  }
  // Tells each direction's error on stderr; a direction that did not run is skipped.
  const auto tellError = [](const std::optional<DirectionReport>& r) {
    if (!r) return;
    if (r->stop == DirectionReport::Stop::Error) {
      // Transfers alternate from URL 1: the one that failed is the next after those done.
      const QString& url = r->transfers.size() % 2 == 0 ? r->url1 : r->url2;
      writeErr(u"quorvel-cli: %1: %2"_s.arg(url, r->error));
    } else if (!r->error.isEmpty()) {
      writeErr(r->error);
    }
  };
  tellError(report.download);
  tellError(report.upload);
  // A failed --log entry was told with its file and reason as it failed.
  if (!written) return kExitError;
  // As a shell reports a command its signal ended: 128 + the signal (130 Ctrl-C, 143, 129).
  if (signal != 0 && exitStatus(report) == kExitInterrupted) return 128 + signal;
  return exitStatus(report);
}

}  // namespace qv::cli
