#include <QApplication>

#include "translations/translations.h"
#include "window/startup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The window is Japanese whatever the locale: Qt's dialogs and menus too.
  qv::installQtJapanese();
  return qv::runApplication();
}
