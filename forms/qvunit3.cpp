/*
 * Builds the dialog under its parent; only the window title is set.
 */
#include "forms/qvunit3.h"

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("バージョン情報"));
}

TForm3::~TForm3() = default;
