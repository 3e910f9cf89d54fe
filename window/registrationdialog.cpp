#include "window/registrationdialog.h"
#include "gui/designer.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVariant>

#include <array>
#include <vector>

#include "persist/componentfile.h"
#include "persist/designstate.h"
#include "platform/errors.h"
#include "platform/guard.h"
#include "platform/messages.h"
#include "web/browserlauncher.h"
#include "web/registration.h"
#include "window/bytelimit.h"
#include "window/componentio.h"

namespace qv {

QString hintForLineType(int position) {
  const QString distance = QStringLiteral("※電話局からの距離（km）");
  const QString accessPoint = QStringLiteral("※アクセスポイントなど");
  const QString townOrAccessPoint = QStringLiteral("※市町村名・アクセスポイントなど");
  const QString testSetting = QStringLiteral("※テスト環境など");
  switch (position) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: return distance;
    case 5: return QStringLiteral("※市町村名など");
    case 6: return QStringLiteral("※ルータ機種など");
    case 7:
    case 8:
    case 9:
    case 10: return accessPoint;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16: return townOrAccessPoint;
    // By position, whatever the item's text suggests ("W-CDMA" gets the university hint).
    case 17: return QStringLiteral("※大学名など");
    case 18: return QStringLiteral("※会社名など");
    case 20: return distance;
    default: return testSetting;
  }
}

}  // namespace qv

namespace {

constexpr int kClientWidth = 440;
constexpr int kClientHeight = 376;
const QString kHistoryFile = QStringLiteral("qvstatt.dat");

// Value labels grow to the right with their text, as far as the dialog goes.
QLabel* valueLabel(QWidget* parent, int x, int y) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setFont(qv::pixelFont(QString::fromUtf16(qv::kGothic), 16));
  l->setGeometry(x, y, kClientWidth - x - 8, 18);
  return l;
}

}  // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("結果の登録"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setModal(false);
  setFixedSize(kClientWidth, kClientHeight);
  setFont(qv::designFont());
  buildWidgets();
  qv::bindHandler(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
  qv::bindHandler(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
  // activated, not currentIndexChanged: restoring the history must leave the hint alone.
  qv::bindHandler(ComboBox1, &QComboBox::activated, this, &TForm2::ComboBox1Change);
  // A damaged history is reported and the dialog is created as usual.
  qv::runGuarded([this] { FormCreate(); });
}

TForm2::~TForm2() = default;

void TForm2::buildWidgets() {
  Label1 = qv::placeLabel(this, QStringLiteral("ハンドル名（全角10文字以内）"), 16, 24);
  Edit1 = new QLineEdit(this);
  Label2 = qv::placeLabel(this, QStringLiteral("回線種類"), 16, 72);
  ComboBox1 = new QComboBox(this);
  Label3 = qv::placeLabel(this, QStringLiteral("名目上の回線スピード"), 16, 120);
  ComboBox2 = new QComboBox(this);
  Label4 = qv::placeLabel(this, QStringLiteral("プロバイダ名（全角13文字以内）"), 16, 168);
  Edit2 = new QLineEdit(this);
  Label5 = qv::placeLabel(this, QStringLiteral("回線業者（13文字以内、空欄でも可）"), 16, 216);
  ComboBox3 = new QComboBox(this);
  Label17 = qv::placeLabel(this, QStringLiteral("市外局番（半角7文字以内、空欄可）"), 16, 264);
  Edit4 = new QLineEdit(this);
  Label15 = qv::placeLabel(this, QStringLiteral("フリーコメント（13文字以内、空欄可）"), 16, 312);
  Edit3 = new QLineEdit(this);
  Label18 = qv::placeLabel(this, QStringLiteral("削除キー（半角8文字まで、空欄可）"), 232, 264);
  Edit5 = new QLineEdit(this);
  // The mask is "*", whatever the style would draw.
  Edit5->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  Label10 = new QLabel(QStringLiteral("※テスト環境など"), this);
  Label10->setTextFormat(Qt::PlainText);
  Label10->setFont(qv::pixelFont(QString::fromUtf16(qv::kGothic), 11));
  Label10->setGeometry(24, 352, 232, 14);

  Label6 = qv::placeLabel(this, QStringLiteral("測定ホスト"), 200, 24);
  Label11 = valueLabel(this, 216, 40);
  Label8 = qv::placeLabel(this, QStringLiteral("測定日時"), 200, 72);
  Label12 = valueLabel(this, 216, 88);
  Label7 = qv::placeLabel(this, QStringLiteral("回線速度"), 200, 120);
  Label13 = valueLabel(this, 216, 136);
  Label9 = qv::placeLabel(this, QStringLiteral("kbps"), 240, 152);
  Label14 = valueLabel(this, 216, 176);
  Label20 = qv::placeLabel(this, QStringLiteral("Mbps"), 240, 192);

  Label16 = qv::placeLabel(this, QStringLiteral("1日に2回まで登録可能です"), 264, 320);
  Button1 = new QPushButton(QStringLiteral("登録"), this);
  Button1->setGeometry(264, 336, 75, 25);
  Button2 = new QPushButton(QStringLiteral("Cancel"), this);
  Button2->setGeometry(344, 336, 75, 25);
  Button2->setDefault(true);

  Label31 = new QLabel(this);
  Label32 = new QLabel(this);
  Label33 = new QLabel(this);

  // Combo boxes never take their typed text as a new item.
  for (QComboBox* c : {ComboBox1, ComboBox2, ComboBox3}) c->setInsertPolicy(QComboBox::NoInsert);

  // Geometry, limits, items, masking and the hidden date marks of the persisted components come
  // from their design table, the same one the history file starts from.
  applyHistory(qv::registrationDesignState());

  qv::setTabCycle({Edit1, ComboBox1, ComboBox2, Edit2, ComboBox3, Button1, Button2, Edit3, Edit4, Edit5});
}

void TForm2::applyHistory(const std::vector<qv::ComponentState>& states) {
  qv::applyEdit(Edit1, states[0]);
  qv::applyEdit(Edit2, states[1]);
  qv::applyEdit(Edit3, states[2]);
  qv::applyEdit(Edit4, states[3]);
  qv::applyEdit(Edit5, states[4]);
  qv::applyComboBox(ComboBox1, states[5]);
  qv::applyComboBox(ComboBox2, states[6]);
  qv::applyComboBox(ComboBox3, states[7]);
  qv::applyLabel(Label31, states[8]);
  qv::applyLabel(Label32, states[9]);
  qv::applyLabel(Label33, states[10]);
  // The limits follow the MaxLength the states carry.
  auto limit = [](const QWidget* w) { return w->property(qv::kMaxBytesProperty).toInt(); };
  for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4, Edit5}) qv::setByteLimit(e, limit(e));
  // ComboBox1 keeps its limit for the file only: it is a list.
  for (QComboBox* c : {ComboBox2, ComboBox3}) qv::setByteLimit(c, limit(c));
}

void TForm2::FormCreate() { LoadRegistrationHistory(); }

void TForm2::ComboBox1Change() { Label10->setText(qv::hintForLineType(ComboBox1->currentIndex())); }

void TForm2::Button1Click() {
  // The texts as they stand at the press; the URL is built from these.
  const qv::RegistrationFields fields{Edit1->text(),
                                      ComboBox1->currentText(),
                                      ComboBox2->currentText(),
                                      Edit2->text(),
                                      ComboBox3->currentText(),
                                      Label11->text(),
                                      Label12->text(),
                                      Label13->text(),
                                      Label14->text(),
                                      Edit4->text(),
                                      Edit5->text(),
                                      Edit3->text()};
  if (!qv::HasMandatoryFields(fields)) {
    hide();
    return;
  }
  const QString today = qv::TodayDateText();
  QLabel* mark = nullptr;
  switch (qv::CheckDailyLimit(Label31->text(), Label32->text(), today)) {
    case qv::DailyLimit::MarkLabel31: mark = Label31; break;
    case qv::DailyLimit::MarkLabel32: mark = Label32; break;
    case qv::DailyLimit::Refuse:
      hide();
      SaveRegistrationHistory();
      qv::showMessage(QStringLiteral("登録回数は1日に2回までです。"));
      return;
  }
  // The mark is set before the URL is built: a press that gets this far counts, whatever
  // happens to the request.
  mark->setText(today);
  qv::fitLabelToCaption(mark);
  qv::BrowserLauncher(qv::BuildRegistrationUrl(fields));
  SaveRegistrationHistory();
  hide();
}

void TForm2::Button2Click() {
  hide();
  SaveRegistrationHistory();
}

namespace {

std::vector<qv::ComponentState> captureHistory(const TForm2& f) {
  const std::vector<qv::ComponentState> design = qv::registrationDesignState();
  return {
      qv::captureEdit(f.Edit1, design[0]),         qv::captureEdit(f.Edit2, design[1]),
      qv::captureEdit(f.Edit3, design[2]),         qv::captureEdit(f.Edit4, design[3]),
      qv::captureEdit(f.Edit5, design[4]),         qv::captureComboBox(f.ComboBox1, design[5]),
      qv::captureComboBox(f.ComboBox2, design[6]), qv::captureComboBox(f.ComboBox3, design[7]),
      qv::captureLabel(f.Label31, design[8]),      qv::captureLabel(f.Label32, design[9]),
      qv::captureLabel(f.Label33, design[10]),
  };
}

}  // namespace

void TForm2::LoadRegistrationHistory() {
  std::vector<qv::ComponentState> states = captureHistory(*this);
  try {
    if (!qv::loadComponentsFile(kHistoryFile, states)) return;
  } catch (const qv::PlatformError&) {
    // What was read before the fault stays applied.
    applyHistory(states);
    throw;
  }
  applyHistory(states);
}

void TForm2::SaveRegistrationHistory() {
  const std::vector<qv::ComponentState> states = captureHistory(*this);
  qv::saveComponentsFile(kHistoryFile, states);
}

void TForm2::closeEvent(QCloseEvent* e) {
  bool saved = false;
  qv::runGuarded([&] {
    SaveRegistrationHistory();
    saved = true;
  });
  // A history that could not be written keeps the dialog open, so closing can be tried again.
  if (saved) {
    QDialog::closeEvent(e);
  } else {
    e->ignore();
  }
}

void TForm2::keyPressEvent(QKeyEvent* e) {
  // No button of this dialog cancels it: Escape does nothing.
  if (e->matches(QKeySequence::Cancel)) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}
