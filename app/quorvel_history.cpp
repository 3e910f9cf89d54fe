#include <QApplication>

#include "history/historystartup.h"

int main(int argc, char** argv) {
  {
    // help2man reads --help and --version while the package builds, where there is no display.
    QCoreApplication core(argc, argv);
    qv::answerHistoryInfoOptions();
  }
  QApplication app(argc, argv);
  return qv::runHistoryApplication();
}
