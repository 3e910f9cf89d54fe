#pragma once
// TForm3, the About dialog (modal).
#include <QDialog>

class TForm3 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm3(QWidget* parent = nullptr);
  ~TForm3() override;
};
