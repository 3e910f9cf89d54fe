#include "cli/command.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>

#include <cstdio>
#include <unistd.h>

#include "cli/atomicfile.h"
#include "cli/interrupt.h"
#include "cli/openmetrics.h"
#include "cli/measurerun.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/serve.h"
#include "measure/historylog.h"
#include "measure/resultlog.h"
#include "platform/errors.h"

using namespace Qt::StringLiterals;

namespace qv::cli {
namespace {

void writeOut(const QByteArray& bytes) {
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

void writeErr(const QString& text) {
  const QByteArray bytes = (text.endsWith(u'\n') ? text : text + u'\n').toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
  std::fflush(stderr);
}

int usageError(const QString& text, const QString& command) {
  writeErr(u"quorvel-cli: "_s + text + u"\nTry 'quorvel-cli "_s + command + u"--help'."_s);
  return kExitError;
}

// The usage line names the program as it is installed, not by the path it was started with.
QByteArray helpText(const QCommandLineParser& p, const QStringList& args, const QString& usage) {
  QString text = p.helpText();
  text.replace(u"Usage: "_s + args.value(0), u"Usage: "_s + usage);
  return text.toUtf8();
}

QCommandLineOption formatOption() {
  return {u"format"_s,
          u"Output as text (default), json (one object per line), csv, or (measure) openmetrics for Prometheus."_s,
          u"text|json|csv|openmetrics"_s,
          u"text"_s};
}

// Parses a command's arguments and handles --help and --format. Returns the exit status when
// the command ends here (help shown, or a usage error).
std::optional<int> parseCommand(QCommandLineParser& p, const QStringList& args, const QString& name,
                                const QCommandLineOption& help, const QCommandLineOption& format, Format& fmt) {
  const QString command = name + u' ';
  if (!p.parse(args)) return usageError(p.errorText(), command);
  if (p.isSet(help)) {
    writeOut(helpText(p, args, u"quorvel-cli "_s + name));
    return kExitAccepted;
  }
  const std::optional<Format> parsed = parseFormat(p.value(format));
  if (!parsed) return usageError(u"unknown format '%1'"_s.arg(p.value(format)), command);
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

int measure(const QStringList& args) {
  QCommandLineParser p;
  p.setApplicationDescription(
      u"Measures the line speed with two files on one web server: URL 1 a large file, URL 2 a small one.\n"
      "They are fetched alternately, N times each, and the speed is the difference of their sizes over the\n"
      "difference of their average receive times. http and https.\n\n"
      "Exit status: 0 accepted; 2 ended by a test or marked by a verdict (the result is still printed);\n"
      "1 error (the pair, the network, a file); 130 interrupted by Ctrl-C (the downloads so far are printed)."_s);
  const QCommandLineOption help = p.addHelpOption();
  const QCommandLineOption format = formatOption();
  const QCommandLineOption log(u"log"_s,
                               u"Append the result to FILE as the window's result log does (Shift-JIS, CR LF), when the "
                               "window would log it."_s,
                               u"FILE"_s);
  const QCommandLineOption pause(u"pause"_s, u"Pause between downloads in milliseconds (default 2000)."_s, u"MS"_s,
                                 u"2000"_s);
  const QCommandLineOption rounds(u"rounds"_s,
                                  u"Downloads of each file (default 5); the estimate uses all of them."_s, u"N"_s,
                                  u"5"_s);
  const QCommandLineOption cacert(u"cacert"_s, u"Also trust the CA certificates in FILE (PEM) for https."_s,
                                  u"FILE"_s);
  const QCommandLineOption name(u"name"_s, u"With --format openmetrics: the target label of the run (default: none)."_s,
                                u"NAME"_s);
  const QCommandLineOption output(u"output"_s,
                                  u"Write the output to FILE instead of stdout, all at once: a file in the same folder "
                                  "renamed over FILE (for node_exporter's textfile collector)."_s,
                                  u"FILE"_s);
  p.addOptions({format, log, pause, rounds, cacert, name, output});
  p.addPositionalArgument(u"URL1"_s, u"The large file."_s);
  p.addPositionalArgument(u"URL2"_s, u"The small file, on the same host."_s);
  const QString command = u"measure "_s;
  Format fmt = Format::Text;
  if (const auto done = parseCommand(p, args, u"measure"_s, help, format, fmt)) return *done;
  const QStringList urls = p.positionalArguments();
  if (urls.size() != 2) return usageError(u"measure needs URL1 and URL2"_s, command);
  MeasureOptions options;
  options.url1 = urls[0];
  options.url2 = urls[1];
  options.logFile = p.value(log);
  const auto pauseMs = intOption(p, pause, 0, 3600000);
  if (!pauseMs) return usageError(u"--pause takes milliseconds from 0 to 3600000"_s, command);
  options.pauseMs = *pauseMs;
  const auto n = intOption(p, rounds, 1, 1000);
  if (!n) return usageError(u"--rounds takes a number from 1 to 1000"_s, command);
  options.rounds = *n;
  if (p.isSet(cacert)) {
    const QString file = p.value(cacert);
    if (!QFile::exists(file)) {
      writeErr(errorDisplayText(fileOpenError(file).message()));
      return kExitError;
    }
    options.extraCas = QSslCertificate::fromPath(file, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    if (options.extraCas.isEmpty()) {
      writeErr(u"No PEM certificate in %1."_s.arg(file));
      return kExitError;
    }
  }

  Progress progress(stderr, ::isatty(STDERR_FILENO) == 1);
  MeasureRun run(options, &progress);
  InterruptWatch watch;
  QObject::connect(&watch, &InterruptWatch::interrupted, &run, &MeasureRun::interrupt);
  const MeasureReport report = run.exec();
  // A scraper is told of a refused pair as of any failed run; the other outputs say it on stderr only.
  if (report.stop != MeasureReport::Stop::Refused || fmt == Format::OpenMetrics) {
    const QByteArray out = fmt == Format::OpenMetrics ? openMetricsRun(report, p.value(name))
                                                      : formatMeasureReport(report, fmt);
    if (p.isSet(output)) {
      if (const QString error = replaceFile(p.value(output), out); !error.isEmpty()) {
        writeErr(u"quorvel-cli: cannot write %1: %2"_s.arg(p.value(output), error));
        return kExitError;
      }
    } else {
      writeOut(out);
    }
  }
  if (!report.error.isEmpty()) writeErr(report.error);
  if (!report.logError.isEmpty()) writeErr(report.logError);
  return exitStatus(report);
}

int history(const QStringList& args) {
  QCommandLineParser p;
  p.setApplicationDescription(
      u"Prints every entry of a result log (Shift-JIS, CR LF, as the window and 'measure --log' write it):\n"
      "URL 1, URL 2, the date-time text, kbps, Mbps, and the time in ISO 8601 where the text can be read.\n"
      "A damaged or partial entry is reported on stderr with its line number and skipped."_s);
  const QCommandLineOption help = p.addHelpOption();
  const QCommandLineOption format = formatOption();
  p.addOption(format);
  p.addPositionalArgument(u"FILE"_s, u"The log (default resultlog.txt in the working directory)."_s, u"[FILE]"_s);
  const QString command = u"history "_s;
  Format fmt = Format::Text;
  if (const auto done = parseCommand(p, args, u"history"_s, help, format, fmt)) return *done;
  if (fmt == Format::OpenMetrics) return usageError(u"history has no openmetrics output"_s, command);
  const QStringList files = p.positionalArguments();
  if (files.size() > 1) return usageError(u"history reads one file"_s, command);
  const QString file = files.isEmpty() ? QString::fromUtf16(kResultLogName) : files[0];
  LogChunk log;
  try {
    log = readResultLog(file);
  } catch (const PlatformError& e) {
    writeErr(errorDisplayText(e.message()));
    return kExitError;
  }
  for (const LogProblem& problem : log.problems) writeErr(u"%1:%2: %3"_s.arg(file).arg(problem.line).arg(problem.reason));
  switch (fmt) {
    case Format::Text:
      writeOut(historyText(log.records).toUtf8());
      break;
    case Format::Json:
      writeOut(historyJson(log.records));
      break;
    case Format::Csv:
    case Format::OpenMetrics:
      writeOut(historyCsv(log.records));
      break;
  }
  return kExitAccepted;
}

}  // namespace

int runCommand(const QStringList& arguments) {
  QCommandLineParser p;
  p.setApplicationDescription(
      u"Line-speed measurement without a window.\n\n"
      "Commands:\n"
      "  measure URL1 URL2   measure with a large and a small file on one server\n"
      "  history [FILE]      print the entries of a result log (default resultlog.txt)\n"
      "  serve               measure on a schedule and serve the results to Prometheus\n\n"
      "'quorvel-cli COMMAND --help' describes each command."_s);
  const QCommandLineOption help = p.addHelpOption();
  const QCommandLineOption version = p.addVersionOption();
  p.addPositionalArgument(u"command"_s, u"measure, history or serve"_s, u"COMMAND [options]"_s);
  // Everything after the command is the command's own.
  p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  if (!p.parse(arguments)) return usageError(p.errorText(), QString());
  if (p.isSet(version)) {
    writeOut((QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n').toUtf8());
    return kExitAccepted;
  }
  const QStringList rest = p.positionalArguments();
  const QString command = rest.value(0);
  if (command.isEmpty()) {
    if (p.isSet(help)) {
      writeOut(helpText(p, arguments, u"quorvel-cli"_s));
      return kExitAccepted;
    }
    return usageError(u"no command given"_s, QString());
  }
  const QStringList sub = QStringList{arguments.value(0)} + rest.mid(1);
  if (command == u"measure") return measure(sub);
  if (command == u"history") return history(sub);
  if (command == u"serve") return serveCommand(sub);
  return usageError(u"unknown command '%1'"_s.arg(command), QString());
}

}  // namespace qv::cli
