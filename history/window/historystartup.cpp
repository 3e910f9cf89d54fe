/*
 * Answers quorvel-history's command line in two passes that share describeArguments, so both know
 * the same options. answerHistoryInfoOptions runs first under a bare QCoreApplication, so help and
 * version need no display. runHistoryApplication then does the full parse under the QApplication,
 * sets the fonts and runs the window's message loop.
 */
#include "history/window/historystartup.h"

#include <QApplication>
#include <QCommandLineParser>

#include "gui/designer.h"
#include "history/window/historywindow.h"

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The application name and version are set here as well, since the parser's version output prints
// them.
void describeArguments(QCommandLineParser& parser) {
  QCoreApplication::setApplicationName(u"quorvel-history"_s);
  QCoreApplication::setApplicationVersion(QStringLiteral(QV_VERSION));
  parser.setApplicationDescription(QCoreApplication::translate(
      "HistoryStartup", "Shows Quorvel's result log as a chart and a table, and follows it."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(
      u"FILE"_s,
      QCoreApplication::translate("HistoryStartup",
                                  "The result log (default: resultlog.txt in the working directory, else "
                                  "run/resultlog.txt under it, where the window keeps it when started there or by "
                                  "scripts/run.sh; else ~/.local/state/quorvel/resultlog.txt, where the hourly timer "
                                  "writes it)."),
      u"[FILE]"_s);
}

}  // namespace

void answerHistoryInfoOptions() {
  QCommandLineParser parser;
  describeArguments(parser);
  // parse() rather than process(): the GUI application's own options (-platform, -style) are unknown
  // here, and such a command line is left to the full parse under the QApplication.
  if (!parser.parse(QCoreApplication::arguments())) return;
  // process() prints the help or version and exits the process.
  if (parser.isSet(u"help"_s) || parser.isSet(u"help-all"_s) || parser.isSet(u"version"_s))
    parser.process(*QCoreApplication::instance());
}

int runHistoryApplication() {
  QCommandLineParser parser;
  describeArguments(parser);
  parser.process(*QCoreApplication::instance());
  const QStringList args = parser.positionalArguments();
  // More than one FILE prints the help and exits with code 1.
  if (args.size() > 1) parser.showHelp(1);

  registerFontSubstitutions();
  QApplication::setFont(designFont());
  // With no FILE, value(0) is empty, and the window looks in the default places.
  HistoryWindow window(args.value(0));
  window.show();
  return QApplication::exec();
}

}  // namespace qv
