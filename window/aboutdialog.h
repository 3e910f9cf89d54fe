#pragma once
// TForm3, the About dialog (modal). Its two link labels open the maker's home page and the
// download page in the browser while the dialog stays up.
#include <QDialog>

class QLabel;
class QPushButton;

namespace qv {
class ClickLabel;
}

class TForm3 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm3(QWidget* parent = nullptr);
  ~TForm3() override;

  QLabel* Label2;
  QLabel* Label1;
  qv::ClickLabel* Label6;
  qv::ClickLabel* Label5;
  QPushButton* Button1;

  void Label5Click();
  void Label6Click();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};
