/*
 * Starts the history viewer. It reads an optional log path from the command line, sets the design
 * font, opens the window on that file and runs the event loop until the window closes.
 */
#include "history/historystartup.h"

#include <QApplication>
#include <QCommandLineParser>

#include "gui/designer.h"
#include "history/historywindow.h"
#include "measure/resultlog.h"

using namespace Qt::StringLiterals;

namespace qv {

int runHistoryApplication() {
  QCoreApplication::setApplicationName(u"quorvel-history"_s);
  QCoreApplication::setApplicationVersion(QStringLiteral(QV_VERSION));
  QCommandLineParser parser;
  parser.setApplicationDescription(u"Shows Quorvel's result log as a chart and a table, and follows it."_s);
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(u"FILE"_s, u"The result log (default: resultlog.txt in the working directory)."_s,
                               u"[FILE]"_s);
  // process() handles --help and --version itself and exits the process for them.
  parser.process(*QCoreApplication::instance());
  const QStringList args = parser.positionalArguments();
  // More than one path is refused: showHelp prints the usage and exits with code 1.
  if (args.size() > 1) parser.showHelp(1);

  registerFontSubstitutions();
  QApplication::setFont(designFont());
  HistoryWindow window(args.isEmpty() ? QString::fromUtf16(kResultLogName) : args.first());
  window.show();
  return QApplication::exec();
}

}  // namespace qv
