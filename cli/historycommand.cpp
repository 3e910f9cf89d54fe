#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/command.h"
#include "cli/commandline.h"
#include "history/historyexport.h"
#include "history/historylog.h"
#include "linerun/clitext.h"
#include "linerun/measurerun.h"
#include "linerun/output.h"
#include "linerun/report.h"
#include "measure/resultlog.h"
#include "platform/errors.h"

using namespace Qt::StringLiterals;

namespace qv::cli {
namespace {

bool isRegularFile(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The system's words for a file that would not open: Qt has its own for a folder.
QString openReason(const QString& path, const QFile& file) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return qt_error_string(errno);
  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  return folder ? qt_error_string(EISDIR) : file.errorString();
}

// The whole of a pipe or device, in a temporary file; the error to tell when it cannot be.
std::optional<QString> copyToTemporary(const QString& path, QTemporaryFile& copy) {
  QFile in(path);
  const auto cannotRead = [&] {
    return u"quorvel-cli: "_s + CliText::tr("cannot open %1: %2").arg(path, openReason(path, in));
  };
  if (!in.open(QIODevice::ReadOnly)) return cannotRead();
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
  if (n < 0) return cannotRead();
  if (!copy.flush()) return cannotWrite();
  return std::nullopt;
}

}  // namespace

int historyCommand(const QStringList& args) {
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
  // Thrown out of the reading when stdout fails: the rest of a long log would go nowhere.
  struct OutputFailed {};
  try {
    readResultLog(source, [&](LogChunk& log) {
      // Counted, and told once per kind at the end: a log of nothing but damage is a few lines.
      for (const LogProblem& problem : log.problems) damage.add(problem);
      bool ok = true;
      switch (fmt) {
        case Format::Text: ok = writeOut(historyText(log.records)); break;
        case Format::Json:
          ok = writeOut((started ? QByteArray() : historyJsonOpen()) + historyJsonItems(log.records, none));
          break;
        case Format::Csv:
          ok = writeOut(started ? historyCsvRows(log.records, figures)
                                : csvForOutput(historyCsvHeader(figures) + historyCsvRows(log.records, figures)));
          break;
        case Format::OpenMetrics:  // refused above
          break;
      }
      if (!ok) throw OutputFailed{};
      started = true;
      none = none && log.records.empty();
    });
  } catch (const PlatformError& e) {
    writeErr(u"quorvel-cli: "_s + CliText::tr("cannot open %1: %2").arg(file, e.reason()));
    return kExitError;
  } catch (const OutputFailed&) {
    return kExitError;  // closeOutput() says the write error
  }
  if (fmt == Format::Json) writeOut(historyJsonClose(none));
  for (const DamageTally::Kind& k : damage.kinds) {
    QString text = u"%1:%2: %3"_s.arg(file).arg(k.firstLine).arg(userText(k.reason));
    if (k.count > 1) text += CliText::tr(" (%1 times, the last at line %2)").arg(k.count).arg(k.lastLine);
    writeErr(text);
  }
  return kExitAccepted;
}

}  // namespace qv::cli
