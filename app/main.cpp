#include <QApplication>

#include "forms/startup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return qv::runApplication();
}
