/*
 * Parses the `quorvel-cli serve` command line into a ServeConfig, then builds an Exporter, listens
 * and enters the Qt event loop. Before that it refuses whatever would fail later: bad options, an
 * unreadable netrc, targets over their byte budget, or a log that cannot be written. Targets come
 * either from a JSON file through readServeConfig or from --target with its per-target options,
 * and both paths end at the same budget and log checks. Diagnostics go to stderr with the command
 * prefix; help and --check-config results go to stdout.
 */
#include "cli/command.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <csignal>

#include "exporter/exporter.h"
#include "exporter/serveconfig.h"
#include "linerun/clitext.h"
#include "linerun/linerun.h"
#include "linerun/measurerun.h"
#include "linerun/output.h"
#include "platform/errors.h"
#include "translations/translations.h"

using namespace Qt::StringLiterals;

namespace qv::cli {
namespace {

// Every stderr message carries the command prefix and one trailing newline; writeStream does the
// writing.
void writeErr(const QString& text) { writeStream(stderr, (u"quorvel-cli serve: "_s + text + u'\n').toUtf8()); }

void writeOut(const QByteArray& bytes) { writeStream(stdout, bytes); }

}  // namespace

// Returns kExitAccepted for help and for a good --check-config, kExitError on the first usage or
// configuration problem, and otherwise the event loop's exit code.
int serveCommand(const QStringList& args) {
  QCommandLineParser p;
  p.setApplicationDescription(CliText::tr(
      "Measures targets on a schedule and serves the results to Prometheus at /metrics (also /-/healthy and\n"
      "/-/ready). One run at a time; each target's runs are spread by up to a tenth of its interval.\n"
      "Every run is also printed on stdout as a JSON line with its \"target\".\n\n"
      "Targets come from --config FILE (JSON, read again on SIGHUP) or from one --target with --every.\n"
      "A target measures one file (\"url\", byte ranges fitted to the line, as 'measure URL') or a large and a\n"
      "small file (\"url1\", \"url2\"); its optional \"upload\" URL is measured after its downloads, within the\n"
      "same \"max_bytes\" (default: 1 GiB a day spread over the target's runs, 32 MiB to 1 GiB a run);\n"
      "latency is probed in every run.\n"
      "Durations: 250ms, 10s, 30m, 1h, 1h30m. SIGTERM or SIGINT ends it (status 0), a run in progress too.\n"
      "Exit status 1: a usage or configuration error, or the address cannot be listened on."));
  const QCommandLineOption help = p.addHelpOption();
  const QCommandLineOption listen(
      u"listen"_s, CliText::tr("Address and port to serve on, e.g. 127.0.0.1:9841 or :9841."), u"ADDR:PORT"_s);
  const QCommandLineOption config(u"config"_s, CliText::tr("The targets, as a JSON file."), u"FILE"_s);
  const QCommandLineOption target(
      u"target"_s,
      CliText::tr("One target: its name and its file (or its large and small file), and with ,upload=URL an upload "
                  "after them."),
      u"NAME=URL[,URL2][,upload=URL]"_s);
  const QCommandLineOption every(u"every"_s, CliText::tr("With --target: the interval between runs."), u"DURATION"_s);
  const QCommandLineOption rounds(u"rounds"_s, CliText::tr("With --target: downloads of each file (default 5)."),
                                  u"N"_s, u"5"_s);
  const QCommandLineOption pause(
      u"pause"_s,
      CliText::tr("With --target: pause between downloads, a duration or bare milliseconds (default %1ms).")
          .arg(kPauseMs),
      u"DURATION"_s, QString::number(kPauseMs));
  const QCommandLineOption maxBytes(
      u"max-bytes"_s,
      CliText::tr("With --target: the bytes a run may move, probe and upload included (default: 1 GiB a day "
                  "over the runs of a day, at least 32 MiB, at most 1 GiB)."),
      u"BYTES"_s);
  const QCommandLineOption timeout(u"timeout"_s,
                                   CliText::tr("With --target: a run longer than this ends as timeout (default 10m)."),
                                   u"DURATION"_s, u"10m"_s);
  const QCommandLineOption check(u"check-config"_s,
                                 CliText::tr("Only read the configuration: exit 0 when it is good, else 1."));
  const QCommandLineOption log(
      u"log"_s, CliText::tr("Append every run the window would log to FILE, as the window's result log."), u"FILE"_s);
  const QCommandLineOption netrc(
      u"netrc"_s, CliText::tr("Log in to the servers with ~/.netrc (in a systemd service: its credential \"netrc\"), "
                              "which must be readable by you alone."));
  const QCommandLineOption netrcFile(
      u"netrc-file"_s,
      CliText::tr("Log in to the servers with FILE (netrc format: machine, login, password, default)."), u"FILE"_s);
  p.addOptions({listen, config, target, every, rounds, pause, maxBytes, timeout, log, check, netrc, netrcFile});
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
  // The check also runs the byte-budget test that start-up runs, and it does so before --listen is
  // required.
  if (p.isSet(check)) {
    if (!p.isSet(config)) return usage(CliText::tr("--check-config needs --config FILE"));
    const ConfigResult read = readServeConfig(p.value(config));
    if (!read.config) {
      writeErr(read.error);
      return kExitError;
    }
    if (const QString problem = targetsBudgetProblem(*read.config); !problem.isEmpty()) {
      writeErr(escapedForLine(problem));
      return kExitError;
    }
    writeOut(CliText::tr("%1: %2 target(s)\n").arg(p.value(config)).arg(read.config->targets.size()).toUtf8());
    return kExitAccepted;
  }
  if (!p.isSet(listen)) return usage(CliText::tr("--listen ADDR:PORT is needed"));
  const auto where = parseListen(p.value(listen));
  if (!where) return usage(CliText::tr("--listen takes ADDR:PORT, not '%1'").arg(p.value(listen)));
  // Giving both options or neither is refused alike.
  if (p.isSet(config) == p.isSet(target)) return usage(CliText::tr("give either --config FILE or --target NAME=URL"));

  ServeConfig cfg;
  if (p.isSet(config)) {
    // Per-target options, --max-bytes included, would be ignored alongside a file, so they are
    // refused.
    for (const auto& o : {every, rounds, pause, maxBytes, timeout}) {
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
    t->rounds = p.value(rounds).toInt(&ok);
    if (!ok) return usage(CliText::tr("--rounds takes a number from 1 to 1000"));
    // parsePause accepts either a duration or bare milliseconds, as the option's help describes.
    const auto pauseMs = parsePause(p.value(pause));
    if (!pauseMs) return usage(CliText::tr("--pause takes a duration up to 1h such as 250ms or 2s, or milliseconds"));
    t->pauseMs = *pauseMs;
    // Without --max-bytes the value stays as parseTargetOption left it. Zero, negative numbers and
    // non-numbers are refused.
    if (p.isSet(maxBytes)) {
      t->maxBytes = p.value(maxBytes).toLongLong(&ok);
      if (!ok || t->maxBytes < 1) return usage(CliText::tr("--max-bytes takes a positive number of bytes"));
    }
    if (const QString problem = checkTarget(*t); !problem.isEmpty()) return usage(u"--target "_s + problem);
    cfg.targets.push_back(*t);
  }
  if (p.isSet(log)) cfg.log = p.value(log);
  QString netrcPath;
  // --netrc-file wins over --netrc. A named file that fails to read, or a default file that exists
  // but fails, ends with status 1. A missing default ~/.netrc is not an error: netrcPath is
  // cleared and the URLs' own logins apply.
  if (p.isSet(netrc) || p.isSet(netrcFile)) {
    netrcPath = p.isSet(netrcFile) ? p.value(netrcFile) : defaultNetrcPath();
    QString error;
    if (auto logins = Netrc::read(netrcPath, &error)) {
      cfg.logins = std::make_shared<const Netrc>(std::move(*logins));
    } else if (p.isSet(netrcFile) || QFile::exists(netrcPath)) {
      writeErr(error);
      return kExitError;
    } else {
      netrcPath.clear();  // no ~/.netrc: the URLs' own logins
    }
  }
  // Warns only for --target, where a password in a URL was given on the command line; passwords
  // inside a configuration file draw no warning.
  if (std::any_of(
          cfg.targets.begin(), cfg.targets.end(),
          [](const TargetConfig& t) { return hasPassword(t.url1) || hasPassword(t.url2) || hasPassword(t.upload); }) &&
      p.isSet(target)) {
    writeErr(passwordOnCommandLineWarning());
  }
  // A target that cannot fit its budget would fail every run: refused now, with the figures.
  if (const QString problem = targetsBudgetProblem(cfg); !problem.isEmpty()) {
    writeErr(escapedForLine(problem));
    return kExitError;
  }
  // Refused before the port is taken, as `measure` refuses it before the run; later failures are
  // counted.
  if (QString why; !cfg.log.isEmpty() && !logWritable(cfg.log, &why)) {
    writeErr(CliText::tr("cannot open %1: %2").arg(cfg.log, why));
    return kExitError;
  }

  // The JSON lines are a by-product: a reader that went away must not end the exporter.
  std::signal(SIGPIPE, SIG_IGN);
  // The raw --log value and the netrc path actually in use reach the Exporter through settings,
  // separately from cfg.
  Exporter::Settings settings;
  settings.logOption = p.value(log);
  settings.netrcOption = netrcPath;
  // The file path is kept only with --config, so a SIGHUP reload has a file to read.
  Exporter exporter(cfg, p.isSet(config) ? p.value(config) : QString(), settings);
  // A taken or invalid address ends with status 1 before the event loop starts.
  if (!exporter.listen(*where)) return kExitError;
  exporter.start();
  // Returns the code given to QCoreApplication::exit, which is 0 after SIGTERM or SIGINT.
  return QCoreApplication::exec();
}

}  // namespace qv::cli
