#include <QApplication>

#include "history/historystartup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return qv::runHistoryApplication();
}
