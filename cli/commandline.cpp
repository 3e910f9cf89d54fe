#include "cli/commandline.h"

#include <QCoreApplication>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

#include "linerun/clitext.h"
#include "linerun/measurerun.h"
#include "linerun/output.h"

using namespace Qt::StringLiterals;

namespace qv::cli {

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

namespace {

// Standard output is a file with data in it: a cron job's ">>" appends its second run.
bool appendingToData() {
  struct stat st {};
  return ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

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

}  // namespace qv::cli
