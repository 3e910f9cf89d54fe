// quorvel-cli: the measurement without a window, for scripts, cron and monitoring.
#include <QCoreApplication>

#include "cli/command.h"
#include "linerun/output.h"
#include "translations/translations.h"

int main(int argc, char** argv) {
  qv::cli::prepareStandardStreams();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quorvel-cli"));
  QCoreApplication::setApplicationVersion(QStringLiteral(QV_VERSION));
  qv::installProgramLanguage();
  return qv::cli::closeOutput(qv::cli::runCommand(QCoreApplication::arguments()));
}
