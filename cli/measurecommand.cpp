#include <QCommandLineParser>
#include <QFile>
#include <QSslCertificate>

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "cli/command.h"
#include "cli/commandline.h"
#include "exporter/serveconfig.h"
#include "linerun/clitext.h"
#include "linerun/linerun.h"
#include "linerun/measurerun.h"
#include "linerun/openmetrics.h"
#include "linerun/output.h"
#include "linerun/progress.h"
#include "linerun/report.h"
#include "linerun/signalwatch.h"
#include "measure/resultlog.h"
#include "platform/errors.h"
#include "platform/savefile.h"

using namespace Qt::StringLiterals;

namespace qv::cli {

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
      "under 'upload'. Latency: 10 probes at rest before the first transfer (handshake of a fresh connection),\n"
      "and one every 200 ms after the timed transfers while four transfers load the line, until they level off\n"
      "(latency under load, responsiveness in round trips per minute); --no-latency leaves them out.\n\n"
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
                  "renamed over FILE (for node_exporter's textfile collector)."),
      u"FILE"_s);
  const QCommandLineOption large(
      u"large"_s, CliText::tr("One URL: bytes of the large download (with --small; no probe)."), u"BYTES"_s);
  const QCommandLineOption small(u"small"_s, CliText::tr("One URL: bytes of the small download (with --large)."),
                                 u"BYTES"_s);
  const QCommandLineOption seconds(
      u"seconds"_s, CliText::tr("One URL: the large download takes this much longer than the small (default 2)."),
      u"S"_s, u"2"_s);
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
  p.addOptions({format, log, pause, rounds, cacert, connectTimeout, maxTime, name, output, large, small, seconds,
                maxBytes, upload, uploadMethod, noLatency});
  p.addPositionalArgument(u"URL1"_s, CliText::tr("The file, or with URL2 the large file (none: --upload alone)."),
                          u"[URL1]"_s);
  p.addPositionalArgument(u"URL2"_s, CliText::tr("The small file, on the same host."), u"[URL2]"_s);
  const QString command = u"measure "_s;
  Format fmt = Format::Text;
  if (const auto done = parseCommand(p, args, u"measure"_s, help, format, fmt)) return *done;
  const QStringList urls = p.positionalArguments();
  const bool uploadOnly = urls.isEmpty() && p.isSet(upload);
  if (!uploadOnly && urls.size() != 1 && urls.size() != 2)
    return usageError(CliText::tr("measure takes URL, or URL1 and URL2"), command);
  MeasureOptions options;
  options.url1 = urls.value(0);
  options.url2 = urls.value(1, urls.value(0));
  options.oneUrl = urls.size() < 2;
  const QString method = p.value(uploadMethod).toLower();
  if (method != u"put" && method != u"post")
    return usageError(CliText::tr("--upload-method takes put or post"), command);
  options.uploadMethod = method == u"post" ? HttpUpload::Method::Post : HttpUpload::Method::Put;
  options.idleLatency = options.loadedLatency = !p.isSet(noLatency);
  if (p.isSet(large) != p.isSet(small)) return usageError(CliText::tr("--large and --small go together"), command);
  if (p.isSet(large)) {
    if (!options.oneUrl) return usageError(CliText::tr("--large and --small are for one URL"), command);
    bool okL = false;
    bool okS = false;
    options.large = p.value(large).toLongLong(&okL);
    options.small = p.value(small).toLongLong(&okS);
    if (!okL || !okS || options.small < 1 || options.large <= options.small || options.large > 0x7fffffff) {
      return usageError(CliText::tr("--large and --small take bytes, 1 <= small < large <= 2147483647"), command);
    }
  }
  bool okSeconds = false;
  options.seconds = p.value(seconds).toDouble(&okSeconds);
  if (!okSeconds || !(options.seconds >= 0.1 && options.seconds <= 3600)) {
    return usageError(CliText::tr("--seconds takes a number from 0.1 to 3600"), command);
  }
  bool okMax = false;
  options.maxBytes = p.value(maxBytes).toLongLong(&okMax);
  if (!okMax || options.maxBytes < 1)
    return usageError(CliText::tr("--max-bytes takes a positive number of bytes"), command);
  options.logFile = p.value(log);
  if (!options.logFile.isEmpty() && !logWritable(options.logFile)) {
    writeErr(errorText(fileOpenError(options.logFile).text()));
    return kExitError;
  }
  const auto pauseMs = parsePause(p.value(pause));
  if (!pauseMs)
    return usageError(CliText::tr("--pause takes a duration up to 1h such as 250ms or 2s, or milliseconds"), command);
  options.pauseMs = static_cast<int>(*pauseMs);
  const auto n = intOption(p, rounds, 1, 1000);
  if (!n) return usageError(CliText::tr("--rounds takes a number from 1 to 1000"), command);
  options.rounds = *n;
  const auto connectMs = secondsOption(p, connectTimeout, 0.001);
  if (!connectMs) return usageError(CliText::tr("--connect-timeout takes seconds from 0.001 to 86400"), command);
  options.connectTimeoutMs = *connectMs;
  const auto maxMs = secondsOption(p, maxTime, 0);
  if (!maxMs) return usageError(CliText::tr("--max-time takes seconds from 0 to 86400"), command);
  options.maxTimeMs = *maxMs;
  if (p.isSet(cacert)) {
    const QString file = p.value(cacert);
    if (!QFile::exists(file)) {
      writeErr(errorText(fileOpenError(file).text()));
      return kExitError;
    }
    options.extraCas = QSslCertificate::fromPath(file, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    if (options.extraCas.isEmpty()) {
      writeErr(CliText::tr("No PEM certificate in %1.").arg(file));
      return kExitError;
    }
  }

  Progress progress(stderr, ::isatty(STDERR_FILENO) == 1);
  if (fmt == Format::Text && outputsShareTerminal()) progress.setLines(false);
  SignalWatch watch({SIGINT, SIGTERM, SIGHUP});
  int signal = 0;
  MeasureRun* running = nullptr;
  QObject::connect(&watch, &SignalWatch::signalled, &watch, [&](int s) {
    if (signal == 0) signal = s;
    if (running) running->interrupt();
  });
  const auto runOne = [&](const MeasureOptions& o) {
    MeasureRun run(o, &progress);
    running = &run;
    DirectionReport r = run.exec();
    running = nullptr;
    return r;
  };
  LineRequest line{options, p.value(upload)};
  if (uploadOnly) line.options.url1.clear();
  const LineReport report = measureLine(line, runOne, [&] { return signal != 0; });
  bool written = true;
  // A scraper is told of a refused pair as of any failed run; the other outputs say it on stderr only.
  if (report.first().stop != DirectionReport::Stop::Refused || fmt == Format::OpenMetrics) {
    QByteArray out =
        fmt == Format::OpenMetrics ? openMetricsRun(report, p.value(name)) : formatMeasureReport(report, fmt);
    if (p.isSet(output)) {
      // Written beside the old file and renamed over it: a scrape never reads half a file.
      try {
        saveFile(p.value(output), out);
      } catch (const PlatformError& e) {
        // The window's words, then the system's reason for them.
        writeErr(CliText::tr("quorvel-cli: cannot write %1: %2").arg(p.value(output), errorText(e.text())) +
                 (e.reason().isEmpty() ? QString() : u" ("_s + e.reason() + u')'));
        return kExitError;
      }
    } else {
      written = writeOut(fmt == Format::Csv ? csvForOutput(out) : out);
    }
  }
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
  if (!report.logError.isEmpty()) writeErr(report.logError);
  if (!written) return kExitError;
  // As a shell reports a command its signal ended: 128 + the signal (130 Ctrl-C, 143, 129).
  if (signal != 0 && exitStatus(report) == kExitInterrupted) return 128 + signal;
  return exitStatus(report);
}

}  // namespace qv::cli
