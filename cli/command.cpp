#include "cli/command.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QTemporaryFile>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/clitext.h"
#include "cli/linerun.h"
#include "cli/measurerun.h"
#include "cli/openmetrics.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/serve.h"
#include "cli/serveconfig.h"
#include "cli/signalwatch.h"
#include "measure/historylog.h"
#include "measure/resultlog.h"
#include "platform/errors.h"
#include "platform/savefile.h"
#include "translations/translations.h"

using namespace Qt::StringLiterals;

namespace qv::cli {
namespace {

// A failed write is reported once, at the end (closeOutput() in main).
bool writeOut(const QByteArray& bytes) { return writeStream(stdout, bytes); }

void writeErr(const QString& text) { writeStream(stderr, (text.endsWith(u'\n') ? text : text + u'\n').toUtf8()); }

int usageError(const QString& text, const QString& command) {
  writeErr(u"quorvel-cli: "_s + text + u'\n' + CliText::tr("Try '%1--help'.").arg(u"quorvel-cli "_s + command));
  return kExitError;
}

// The usage line names the program as it is installed, not by the path it was started with.
QByteArray helpText(const QCommandLineParser& p, const QStringList& args, const QString& usage) {
  QString text = p.helpText();
  // The first mention is the usage line, in whatever language Qt's own texts are.
  const qsizetype at = text.indexOf(args.value(0));
  if (at >= 0) text.replace(at, args.value(0).size(), usage);
  return text.toUtf8();
}

QCommandLineOption formatOption() {
  return {u"format"_s,
          CliText::tr("Output as text (default), json (one object per line), csv, or (measure) openmetrics for "
                      "Prometheus. The csv header row is left out when "
                      "the output is appended to a file that already holds data (>>), so it appears once."),
          u"text|json|csv|openmetrics"_s, u"text"_s};
}

// Standard output is a file with data in it: a cron job's ">>" appends its second run.
bool appendingToData() {
  struct stat st {};
  return ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// CSV as the output wants it: without the header row when appending to data.
QByteArray csvForOutput(QByteArray csv) {
  if (appendingToData()) csv.remove(0, csv.indexOf("\r\n") + 2);
  return csv;
}

// Standard output and standard error are one terminal: the download lines of the progress would
// show every row a second time above the table.
bool outputsShareTerminal() {
  struct stat out {
  }, err{};
  return ::isatty(STDOUT_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1 && ::fstat(STDOUT_FILENO, &out) == 0 &&
         ::fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
}

// Parses a command's arguments and handles --help and --format. Returns the exit status when
// the command ends here (help shown, or a usage error).
std::optional<int> parseCommand(QCommandLineParser& p, const QStringList& args, const QString& name,
                                const QCommandLineOption& help, const QCommandLineOption& format, Format& fmt) {
  const QString command = name + u' ';
  if (!p.parse(args)) return usageError(p.errorText(), command);
  if (p.isSet(help)) return writeOut(helpText(p, args, u"quorvel-cli "_s + name)) ? kExitAccepted : kExitError;
  const std::optional<Format> parsed = parseFormat(p.value(format));
  if (!parsed) return usageError(CliText::tr("unknown format '%1'").arg(p.value(format)), command);
  fmt = *parsed;
  return std::nullopt;
}

// Integer option within [min, max], or nullopt.
std::optional<int> intOption(const QCommandLineParser& p, const QCommandLineOption& o, int min, int max) {
  bool ok = false;
  const int v = p.value(o).toInt(&ok);
  if (!ok || v < min || v > max) return std::nullopt;
  return v;
}

// Seconds (decimals allowed) within [min, 86400] as milliseconds, or nullopt.
std::optional<int> secondsOption(const QCommandLineParser& p, const QCommandLineOption& o, double min) {
  bool ok = false;
  const double v = p.value(o).toDouble(&ok);
  if (!ok || !(v >= min && v <= 86400)) return std::nullopt;
  return static_cast<int>(std::lround(v * 1000));
}

int measure(const QStringList& args) {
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

bool isRegularFile(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The whole of a pipe or device, in a temporary file; the error to tell when it cannot be.
std::optional<QString> copyToTemporary(const QString& path, QTemporaryFile& copy) {
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) return errorText(fileOpenError(path).text());
  const auto cannotWrite = [&] {
    const QString name = copy.fileName().isEmpty() ? copy.fileTemplate() : copy.fileName();
    return CliText::tr("quorvel-cli: cannot write %1: %2").arg(name, copy.errorString());
  };
  if (!copy.open()) return cannotWrite();
  QByteArray block(1 << 16, Qt::Uninitialized);
  qint64 n;
  while ((n = in.read(block.data(), block.size())) > 0) {
    if (copy.write(block.constData(), n) != n) return cannotWrite();
  }
  if (n < 0) return errorText(fileOpenError(path).text());
  if (!copy.flush()) return cannotWrite();
  return std::nullopt;
}

int history(const QStringList& args) {
  QCommandLineParser p;
  p.setApplicationDescription(CliText::tr(
      "Prints every entry of a result log (Shift-JIS, CR LF, as the window and 'measure --log' write it):\n"
      "URL 1, URL 2, the date-time text, kbps, Mbps, and the time in ISO 8601 where the text can be read;\n"
      "for the lines 'measure --format json' appends, also the intervals, the upload, the latencies, the\n"
      "warnings and the result (csv: in columns after time, when any entry has them).\n"
      "A damaged or partial entry is skipped; each kind of damage is reported once on stderr, with the line of\n"
      "its first occurrence and how often it occurs."));
  const QCommandLineOption help = p.addHelpOption();
  const QCommandLineOption format = formatOption();
  p.addOption(format);
  p.addPositionalArgument(u"FILE"_s,
                          CliText::tr("The log (default resultlog.txt in the working directory, else run/resultlog.txt "
                                      "under it: where the window keeps it when started there, or by scripts/run.sh; "
                                      "else ~/.local/state/quorvel/resultlog.txt, where the hourly timer writes it)."),
                          u"[FILE]"_s);
  const QString command = u"history "_s;
  Format fmt = Format::Text;
  if (const auto done = parseCommand(p, args, u"history"_s, help, format, fmt)) return *done;
  if (fmt == Format::OpenMetrics) return usageError(CliText::tr("history has no openmetrics output"), command);
  const QStringList files = p.positionalArguments();
  if (files.size() > 1) return usageError(CliText::tr("history reads one file"), command);
  const QString file = files.isEmpty() ? findResultLog() : files[0];
  if (file.isEmpty()) {
    QStringList looked;
    for (const QString& path : defaultResultLogCandidates()) looked << QFileInfo(path).absoluteFilePath();
    const QString last = looked.takeLast();
    const QString places = looked.join(CliText::tr(", ")) + CliText::tr(" and ") + last;
    writeErr(u"quorvel-cli: "_s + CliText::tr("no result log found; looked for %1").arg(places));
    return kExitError;
  }
  // Written block by block as the log is read: a log of any length runs in little memory.
  bool started = false, none = true;
  // The CSV's columns are told in its header: the figures' are there when any entry has them, so
  // the log is looked through first. A pipe cannot be read twice: it is copied to a file for that.
  QTemporaryFile copy(QDir::temp().filePath(u"quorvel-cli.XXXXXX"_s));
  QString source = file;
  if (fmt == Format::Csv && !isRegularFile(file)) {
    if (const auto failed = copyToTemporary(file, copy)) {
      writeErr(*failed);
      return kExitError;
    }
    source = copy.fileName();
  }
  const bool figures = fmt == Format::Csv && logHasRunFigures(source);
  DamageTally damage;
  try {
    readResultLog(source, [&](LogChunk& log) {
      // Counted, and told once per kind at the end: a log of nothing but damage is a few lines.
      for (const LogProblem& problem : log.problems) damage.add(problem);
      switch (fmt) {
        case Format::Text: writeOut(historyText(log.records)); break;
        case Format::Json:
          writeOut((started ? QByteArray() : historyJsonOpen()) + historyJsonItems(log.records, none));
          break;
        case Format::Csv:
          writeOut(started ? historyCsvRows(log.records, figures)
                           : csvForOutput(historyCsvHeader(figures) + historyCsvRows(log.records, figures)));
          break;
        case Format::OpenMetrics:  // refused above
          break;
      }
      started = true;
      none = none && log.records.empty();
    });
  } catch (const PlatformError& e) {
    writeErr(errorText(e.text()));
    return kExitError;
  }
  if (fmt == Format::Json) writeOut(historyJsonClose(none));
  for (const DamageTally::Kind& k : damage.kinds) {
    QString text = u"%1:%2: %3"_s.arg(file).arg(k.firstLine).arg(userText(k.reason));
    if (k.count > 1) text += CliText::tr(" (%1 times, the last at line %2)").arg(k.count).arg(k.lastLine);
    writeErr(text);
  }
  return kExitAccepted;
}

}  // namespace

int runCommand(const QStringList& arguments) {
  QCommandLineParser p;
  p.setApplicationDescription(CliText::tr(
      "Line-speed measurement without a window.\n\n"
      "Commands:\n"
      "  measure URL         measure with one file (ranges of it, sizes fitted to the line)\n"
      "  measure URL1 URL2   measure with a large and a small file on one server\n"
      "  history [FILE]      print the entries of a result log (default resultlog.txt, run/resultlog.txt or the\n"
      "                      timer's ~/.local/state/quorvel/resultlog.txt)\n"
      "  serve               measure on a schedule and serve the results to Prometheus\n\n"
      "'quorvel-cli COMMAND --help' describes each command."));
  const QCommandLineOption help = p.addHelpOption();
  const QCommandLineOption version = p.addVersionOption();
  p.addPositionalArgument(u"command"_s, CliText::tr("measure, history or serve"), CliText::tr("COMMAND [options]"));
  // Everything after the command is the command's own.
  p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  if (!p.parse(arguments)) return usageError(p.errorText(), QString());
  if (p.isSet(version)) {
    const QString line = QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n';
    return writeOut(line.toUtf8()) ? kExitAccepted : kExitError;
  }
  const QStringList rest = p.positionalArguments();
  const QString command = rest.value(0);
  if (command.isEmpty()) {
    if (p.isSet(help)) return writeOut(helpText(p, arguments, u"quorvel-cli"_s)) ? kExitAccepted : kExitError;
    return usageError(CliText::tr("no command given"), QString());
  }
  const QStringList sub = QStringList{arguments.value(0)} + rest.mid(1);
  if (command == u"measure") return measure(sub);
  if (command == u"history") return history(sub);
  if (command == u"serve") return serveCommand(sub);
  return usageError(CliText::tr("unknown command '%1'").arg(command), QString());
}

}  // namespace qv::cli
