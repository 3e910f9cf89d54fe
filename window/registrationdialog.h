#pragma once
// TForm2, the registration dialog (modeless). It shows the fastest result the main window copies
// into Label11..Label14 and keeps the user's entries and the date marks of the daily limit
// (Label31..Label33, never shown) in "qvstatt.dat". "Cancel" is the default button, so Enter in
// a field cancels rather than registers; Escape does nothing.
#include <QDialog>

#include <vector>

#include "persist/componentstate.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {
// Label10's hint for the line type at this position of ComboBox1; it follows the position, not
// the item's text.
QString hintForLineType(int position);
}  // namespace qv

class TForm2 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;

  // Input fields.
  QLabel* Label1;
  QLineEdit* Edit1;  // handle name
  QLabel* Label2;
  QComboBox* ComboBox1;  // line type, choice only
  QLabel* Label3;
  QComboBox* ComboBox2;  // nominal speed
  QLabel* Label4;
  QLineEdit* Edit2;  // provider
  QLabel* Label5;
  QComboBox* ComboBox3;  // carrier
  QLabel* Label17;
  QLineEdit* Edit4;  // area code
  QLabel* Label15;
  QLineEdit* Edit3;  // free comment
  QLabel* Label18;
  QLineEdit* Edit5;  // delete key, masked
  QLabel* Label10;   // hint for the free comment
  // The result to be registered.
  QLabel *Label6, *Label7, *Label8;
  QLabel *Label11, *Label12, *Label13, *Label14;
  QLabel *Label9, *Label20;
  QLabel* Label16;
  QPushButton* Button1;  // "登録"
  QPushButton* Button2;  // "Cancel"
  // Date marks of the daily limit.
  QLabel *Label31, *Label32, *Label33;

  // Handlers.
  void FormCreate();
  void ComboBox1Change();
  void Button1Click();
  void Button2Click();

  // "qvstatt.dat" in the working directory. Both throw qv::PlatformError on file errors; a
  // damaged file leaves what was read before the fault applied.
  void LoadRegistrationHistory();
  void SaveRegistrationHistory();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void buildWidgets();
  // The eleven components of the history file, in file order, and the byte limits they carry.
  void applyHistory(const std::vector<qv::ComponentState>& states);
};
