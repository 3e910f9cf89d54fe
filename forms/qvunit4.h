#pragma once
// TForm4, the how-to dialog (modal).
#include <QDialog>

class TForm4 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm4(QWidget* parent = nullptr);
  ~TForm4() override;
};
