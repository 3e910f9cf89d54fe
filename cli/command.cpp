/*
 * Parses only the program-level options and the command name, then hands everything after the name
 * to the matching command function. The program path stays in front, so each command's own parser
 * sees an ordinary argument list.
 */
#include "cli/command.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include "cli/commandline.h"
#include "linerun/clitext.h"
#include "linerun/measurerun.h"

using namespace Qt::StringLiterals;

namespace qv::cli {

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
  // --version prints "name version" and exits with kExitAccepted, or with kExitError when the
  // write fails.
  if (p.isSet(version)) {
    const QString line = QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n';
    return writeOut(line.toUtf8()) ? kExitAccepted : kExitError;
  }
  const QStringList rest = p.positionalArguments();
  const QString command = rest.value(0);
  if (command.isEmpty()) {
    // The program's help appears only when no command follows; a --help after the command is
    // positional and reaches that command's own parser.
    if (p.isSet(help)) return writeOut(helpText(p, arguments, u"quorvel-cli"_s)) ? kExitAccepted : kExitError;
    return usageError(CliText::tr("no command given"), QString());
  }
  // The program path followed by the command's arguments: [quorvel-cli, measure, URL, --format,
  // json] gives [quorvel-cli, URL, --format, json]. helpText() later swaps that first element out
  // of the usage line.
  const QStringList sub = QStringList{arguments.value(0)} + rest.mid(1);
  if (command == u"measure") return measureCommand(sub);
  if (command == u"history") return historyCommand(sub);
  if (command == u"serve") return serveCommand(sub);
  return usageError(CliText::tr("unknown command '%1'").arg(command), QString());
}

}  // namespace qv::cli
