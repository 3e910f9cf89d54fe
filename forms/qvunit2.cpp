/*
 * Builds the dialog under its parent, setting only its window title.
 */
#include "forms/qvunit2.h"

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("結果の登録"));
}

TForm2::~TForm2() = default;
