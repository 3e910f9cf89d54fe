/*
 * Builds the dialog under its parent, giving it just a window title.
 */
#include "forms/qvunit4.h"

TForm4::TForm4(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("使い方"));
}

TForm4::~TForm4() = default;
