#pragma once
// TForm4, the how-to dialog (modal): a read-only memo with the fixed how-to text.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TForm4 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm4(QWidget* parent = nullptr);
  ~TForm4() override;

  QPlainTextEdit* Memo1;
  QPushButton* Button1;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};
