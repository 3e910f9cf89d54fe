#include <QApplication>

#include "history/window/historystartup.h"
#include "translations/translations.h"

int main(int argc, char** argv) {
  {
    // help2man reads --help and --version while the package builds, where there is no display.
    QCoreApplication core(argc, argv);
    qv::installProgramLanguage();
    qv::answerHistoryInfoOptions();
  }
  QApplication app(argc, argv);
  qv::installProgramLanguage();
  return qv::runHistoryApplication();
}
