// Test programs run with the offscreen platform and a QApplication, so windows, timers and sockets
// work without a display.
#include <QApplication>

#include <gtest/gtest.h>

#include "forms/startup.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  qv::registerFontSubstitutions();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
