/*
 * Two function-local statics hold a replacement chooser for the save dialog and one for the open
 * dialog. Each choose function calls its chooser when one is set, else the real QFileDialog. Each
 * setter swaps a new chooser in.
 */
#include "history/window/savedialog.h"

#include <QFileDialog>

namespace qv {
namespace {
SaveFileChooser& chooser() {
  // Built on first use, whichever function reaches it first.
  static SaveFileChooser c;
  return c;
}
SaveFileChooser& openChooser() {
  static SaveFileChooser c;
  return c;
}
}  // namespace

QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter) {
  if (chooser()) return chooser()(parent, caption, suggested, filter);
  return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}

SaveFileChooser setSaveFileChooser(SaveFileChooser c) { return std::exchange(chooser(), std::move(c)); }

QString chooseOpenFile(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter) {
  if (openChooser()) return openChooser()(parent, caption, suggested, filter);
  return QFileDialog::getOpenFileName(parent, caption, suggested, filter);
}

SaveFileChooser setOpenFileChooser(SaveFileChooser c) { return std::exchange(openChooser(), std::move(c)); }

}  // namespace qv
