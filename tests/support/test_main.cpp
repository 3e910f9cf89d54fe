// Test programs run with a QApplication, on the offscreen platform unless told otherwise (the
// keyboard tests also run on X11, where line edits take keys of their own), so windows, timers
// and sockets work without a display.
#include <QApplication>

#include <gtest/gtest.h>

#include "gui/designer.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  qv::registerFontSubstitutions();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
