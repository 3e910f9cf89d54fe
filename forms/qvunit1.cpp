/*
 * Builds and runs the program's main window: URL fields, result fields, a fastest-result area,
 * menus and a status bar, all created in code at fixed coordinates. A run engine drives each
 * measurement and reports back through the nested Face, which writes into the widgets. The window
 * in turn passes the engine the HTTP client's connect and success events and the two pause timers'
 * timeouts. The URL fields, the fastest result and three saved URL slots kept in hidden labels are
 * read from a state file at creation and written back on close.
 */
#include "forms/qvunit1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include "forms/clicklabel.h"
#include "forms/componentio.h"
#include "forms/qvunit2.h"
#include "forms/qvunit3.h"
#include "forms/qvunit4.h"
#include "gui/designer.h"
#include "measure/estimate.h"
#include "measure/resultlog.h"
#include "measure/rundatetime.h"
#include "persist/componentfile.h"
#include "persist/designstate.h"
#include "platform/errors.h"
#include "platform/guard.h"
#include "platform/httpclient.h"
#include "platform/messages.h"
#include "web/browserlauncher.h"
#include "web/pages.h"

using qv::bindHandler;

namespace {

constexpr int kClientWidth = 538;
constexpr int kClientHeight = 372;
constexpr int kStatusHeight = 19;
constexpr int kEditHeight = 20;
// The pause in milliseconds before the next download, shared by both single-shot timers.
constexpr int kTimerInterval = 2000;
// These keys are reserved and handled by the QShortcut objects set up in buildMenu, not by the
// menu items.
const QKeySequence kStartKey(Qt::CTRL | Qt::Key_E);
const QKeySequence kQuitKey(Qt::CTRL | Qt::Key_Q);

QLineEdit* edit(QWidget* parent, int x, int y, int w, int h = kEditHeight) {
  auto* e = new QLineEdit(parent);
  e->setGeometry(x, y, w, h);
  return e;
}

// A new text shows from its start, as in a field the user never typed into.
void showTextFromStart(QLineEdit* e) {
  // Connected to textChanged, so it also runs when code calls setText, as when the engine writes a
  // result.
  QObject::connect(e, &QLineEdit::textChanged, e, [e] { e->setCursorPosition(0); });
}

// Result fields: read-only and left out of the Tab cycle.
QLineEdit* resultEdit(QWidget* parent, int x, int y, int w, int h = kEditHeight) {
  QLineEdit* e = edit(parent, x, y, w, h);
  e->setReadOnly(true);
  // The field takes focus only from a mouse click, so Tab passes over it.
  e->setFocusPolicy(Qt::ClickFocus);
  showTextFromStart(e);
  return e;
}

// Shown in a box when a start is refused for empty URLs; saving a slot uses a shorter prompt.
const QString kStartEmptyText =
    QStringLiteral("URL1とURL2を入力してください。\n「簡易測定」メニューから選択すると簡単です。");

}  // namespace

// What the run engine decides, applied to the window's components.
class TForm1::Face : public qv::RunFace {
 public:
  explicit Face(TForm1* form) : f(form) {}

  void showStatus(const QString& text) override { f->setStatusText(text); }
  void showBox(const QString& text) override { qv::showMessage(text); }
  void setProgress(int percent) override { f->ProgressBar1->setValue(percent); }
  void setRunning(bool running) override {
    // A timer left armed by an interrupted run would start a second chain inside this one.
    if (running) {
      f->Timer1->stop();
      f->Timer2->stop();
    }
    f->setRunning(running);
  }
  void clearResults() override {
    // Clears only the current run's fields; the fastest result in Edit41 to Edit44 is kept.
    for (QLineEdit* e : {f->Edit3, f->Edit11, f->Edit12, f->Edit13, f->Edit14, f->Edit21, f->Edit22, f->Edit23,
                         f->Edit24, f->Edit31, f->Edit32})
      e->clear();
  }
  // The engine's refusal goes through the same report as CheckUrlPair, using the start's longer
  // text for empty URLs.
  void refusePair(const qv::UrlPairCheck& check) override { f->reportRefusedPair(check, kStartEmptyText); }
  void stampStart(const QDateTime& started) override { f->Edit3->setText(formatRunDateTime(started)); }
  // Each download reads its URL from the field as it stands now.
  void fetch(int u) override { f->NMHTTP1->Get((u == 0 ? f->Edit1 : f->Edit2)->text()); }
  void showRow(int u, int r) override { f->showRow(u, r); }
  // nextUrl 0 arms Timer1, and any other value arms Timer2. Each fires once after kTimerInterval
  // and starts that URL's download.
  void armPause(int nextUrl) override { (nextUrl == 0 ? f->Timer1 : f->Timer2)->start(); }
  void showEstimate(const QString& kbpsText, const QString& mbpsText) override {
    f->Edit31->setText(kbpsText);
    f->Edit32->setText(mbpsText);
  }
  void appendLog() override { f->AppendResultLog(); }
  // Copies the texts already in Edit3, Edit31 and Edit32, so it must come after stampStart and
  // showEstimate of the same run.
  void offerFastest(double kbps, std::int32_t mark) override {
    // Compared with the stored double, not the rounded text: 1234.54 beats a stored 1234.5.
    if (qv::replacesFastest(kbps, mark, f->Edit43->text())) {
      f->Edit41->setText(f->run.Host1);
      f->Edit42->setText(f->Edit3->text());
      f->Edit43->setText(f->Edit31->text());
      f->Edit44->setText(f->Edit32->text());
    }
  }

 private:
  TForm1* f;
};

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent), face_(std::make_unique<Face>(this)), engine(*face_), run(engine.run), table(engine.table) {
  setWindowTitle(QStringLiteral("Quorvel Ver.1.43"));
  setFont(qv::designFont());
  // Widgets and the menu are built before bindHandlers, which connects to them, and before
  // FormCreate, which fills them.
  buildWidgets();
  buildMenu();
  NMHTTP1 = new qv::HttpClient(this);
  Timer1 = new QTimer(this);
  Timer2 = new QTimer(this);
  for (QTimer* t : {Timer1, Timer2}) {
    t->setInterval(kTimerInterval);
    // Single-shot: each timeout starts one download, and the engine arms the next pause itself
    // through armPause.
    t->setSingleShot(true);
  }
  bindHandlers();
  qv::reserveShortcuts(this, {kStartKey, kQuitKey});
  // An error while loading is shown and the window is created all the same.
  qv::runGuarded([this] { FormCreate(); });
}

TForm1::~TForm1() = default;

void TForm1::setDialogs(TForm2* form2, TForm3* form3, TForm4* form4) {
  // Any of the three dialogs may be null; the handlers that use them check first.
  Form2 = form2;
  Form3 = form3;
  Form4 = form4;
}

void TForm1::buildWidgets() {
  auto* client = new QWidget(this);
  // 353 pixels of client area above the 19-pixel status bar make up the 372-pixel design.
  client->setFixedSize(kClientWidth, kClientHeight - kStatusHeight);
  setCentralWidget(client);

  Label1 = qv::placeLabel(client, QStringLiteral("URL 1 （大きいファイル）"), 8, 8);
  // Edit1 and Edit2 get no geometry here, because they are persisted components placed from the
  // design table.
  Edit1 = new QLineEdit(client);
  Label2 = qv::placeLabel(client, QStringLiteral("URL 2 （小さいファイル）"), 8, 48);
  Edit2 = new QLineEdit(client);
  Button1 = new QPushButton(QStringLiteral("測定開始"), client);
  Button1->setGeometry(401, 24, 110, 38);
  Button1->setFont(qv::pixelFont(font().family(), 15));
  ProgressBar1 = new QProgressBar(client);
  ProgressBar1->setGeometry(384, 72, 150, 12);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  Bevel1 = new QFrame(client);
  Bevel1->setGeometry(0, 96, 538, 160);
  Bevel1->setFrameShape(QFrame::Box);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Label3 = qv::placeLabel(client, QStringLiteral("測定日時"), 8, 112);
  Edit3 = resultEdit(client, 64, 104, 161);
  Label4 = qv::placeLabel(client, QStringLiteral("コネクト時間（msec）"), 64, 136);
  Label5 = qv::placeLabel(client, QStringLiteral("受信時間（msec）"), 176, 136);
  Label6 = qv::placeLabel(client, QStringLiteral("受信量（byte）"), 288, 136);
  Label7 = qv::placeLabel(client, QStringLiteral("平均受信速度（byte/sec）"), 400, 136);
  Label8 = qv::placeLabel(client, QStringLiteral("URL 1"), 16, 160);
  Edit11 = resultEdit(client, 64, 152, 97);
  Edit12 = resultEdit(client, 176, 152, 97);
  Edit13 = resultEdit(client, 288, 152, 97);
  Edit14 = resultEdit(client, 400, 152, 97);
  Label9 = qv::placeLabel(client, QStringLiteral("URL 2"), 16, 192);
  Edit21 = resultEdit(client, 64, 184, 97);
  Edit22 = resultEdit(client, 176, 184, 97);
  Edit23 = resultEdit(client, 288, 184, 97);
  Edit24 = resultEdit(client, 400, 184, 97);
  Label10 = qv::placeLabel(client, QStringLiteral("推定回線速度"), 24, 224);
  Label10->setFont(qv::pixelFont(font().family(), 19));
  Label10->adjustSize();
  Edit31 = resultEdit(client, 152, 216, 121, 27);
  Label11 = qv::placeLabel(client, QStringLiteral("kbps"), 280, 232);
  Edit32 = resultEdit(client, 320, 216, 121, 27);
  Label12 = qv::placeLabel(client, QStringLiteral("Mbps"), 448, 232);
  for (QLabel* l : {Label11, Label12}) {
    l->setFont(qv::pixelFont(font().family(), 16));
    l->adjustSize();
  }
  for (QLineEdit* e : {Edit31, Edit32}) {
    e->setFont(qv::pixelFont(font().family(), 19));
    QPalette p = e->palette();
    // The two estimate fields take the tooltip colours, which sets them apart from the other
    // result fields.
    p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
    p.setColor(QPalette::Text, p.color(QPalette::ToolTipText));
    e->setPalette(p);
  }

  Bevel2 = new QFrame(client);
  Bevel2->setGeometry(0, 258, 538, 95);
  Bevel2->setFrameShape(QFrame::Box);
  Bevel2->setFrameShadow(QFrame::Sunken);
  Label13 = qv::placeLabel(client, QStringLiteral("今までの最速結果"), 8, 266);
  Label14 = qv::placeLabel(client, QStringLiteral("ホスト"), 8, 282);
  Edit41 = new QLineEdit(client);
  Label15 = qv::placeLabel(client, QStringLiteral("測定日時"), 144, 282);
  Edit42 = new QLineEdit(client);
  Label16 = qv::placeLabel(client, QStringLiteral("推定回線速度"), 288, 282);
  Edit43 = new QLineEdit(client);
  Label17 = qv::placeLabel(client, QStringLiteral("kbps"), 344, 322);
  Edit44 = new QLineEdit(client);
  Label18 = qv::placeLabel(client, QStringLiteral("Mbps"), 424, 322);
  Button2 = new QPushButton(QStringLiteral("登録"), client);
  Button2->setGeometry(456, 298, 73, 25);
  Button3 = new QPushButton(QStringLiteral("クリア"), client);
  Button3->setGeometry(480, 272, 49, 17);
  Button3->setFont(qv::pixelFont(font().family(), 11));
  // Enter on a focused button presses that button, not the default one.
  Button2->setAutoDefault(true);
  Button3->setAutoDefault(true);
  Label19 = new qv::ClickLabel(QStringLiteral("Sorvanti"), client);
  Label19->move(400, 336);
  qv::styleLink(Label19, qv::makerFont(12), Qt::red);

  for (QLineEdit* e : {Edit41, Edit42, Edit43, Edit44}) showTextFromStart(e);
  // The persisted components take their positions, sizes, texts, read-only state, Tab stops and
  // visibility from the design table, which FormCreate applies before it reads the state file.
  for (QLabel** l : {&Label61, &Label62, &Label63, &Label64, &Label65, &Label66, &Label71, &Label72, &Label73})
    *l = qv::placeLabel(client, QString(), 0, 0);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setFixedHeight(kStatusHeight);
  StatusBar1->setSizeGripEnabled(false);
  setStatusBar(StatusBar1);

  // Only these take focus by Tab; everything else is skipped.
  for (QWidget* w : {static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Edit2),
                     static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2),
                     static_cast<QWidget*>(Button3)})
    w->setFocusPolicy(Qt::StrongFocus);
  ProgressBar1->setFocusPolicy(Qt::NoFocus);
  // The order that Tab follows among the five focusable widgets.
  qv::setTabCycle({Edit1, Edit2, Button1, Button2, Button3});

  // Fixes the window to the size of its contents, so it cannot be resized.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TForm1::buildMenu() {
  QMenuBar* bar = menuBar();
  auto item = [](QMenu* menu, const QString& caption) { return menu->addAction(caption); };

  File1 = bar->addMenu(QStringLiteral("ファイル(&F)"));
  // The shortcut text is shown only; the keys go through runShortcut.
  E1 = item(File1, QStringLiteral("測定開始(&X)\tCtrl+E"));
  D1 = item(File1, QStringLiteral("測定中断(&D)"));
  File1->addSeparator();
  C2 = item(File1, QStringLiteral("最速結果のクリア(&C)"));
  File1->addSeparator();
  Exit1 = item(File1, QStringLiteral("終了(&Q)\tCtrl+Q"));

  N1 = bar->addMenu(QStringLiteral("簡易測定(&S)"));
  // Three submenus of three preset pairs each, then the URL slots.
  ASAHI2 = N1->addMenu(QStringLiteral("ASAHIネット(&A)"));
  ASAHI500k = item(ASAHI2, QStringLiteral("500kbps未満(&C)"));
  ASAHI1 = item(ASAHI2, QStringLiteral("500kbps以上(&E)"));
  N10MbpsG1 = item(ASAHI2, QStringLiteral("10Mbps以上(&G)"));
  Serverisland1 = N1->addMenu(QStringLiteral("Hi-HO(&H)"));
  N500kbpsC1 = item(Serverisland1, QStringLiteral("500kbps未満(&C)"));
  N500kbps1 = item(Serverisland1, QStringLiteral("500kbps以上(&E)"));
  N10MbpsG2 = item(Serverisland1, QStringLiteral("10Mbps以上(&G)"));
  DTID1 = N1->addMenu(QStringLiteral("DTI(&D)"));
  N500kbpsW1 = item(DTID1, QStringLiteral("12Mbps以上(&W)"));
  N10Mbps2V1 = item(DTID1, QStringLiteral("20Mbps以上(1)(&V)"));
  N10MbpsG3 = item(DTID1, QStringLiteral("20Mbps以上(2)(&G)"));
  // Each slot submenu's title is the saved host: saveSlot sets it, and FormCreate restores it from
  // Label71 to Label73.
  URL1 = N1->addMenu(QStringLiteral("URL保存(&U)"));
  N1O1 = URL1->addMenu(QStringLiteral("保存1(&O)"));
  N2T1 = URL1->addMenu(QStringLiteral("保存2(&T)"));
  N3R1 = URL1->addMenu(QStringLiteral("保存3(&R)"));
  URL2 = item(N1O1, QStringLiteral("現在のURLの保存(&G)"));
  URL3 = item(N1O1, QStringLiteral("保存されたURLの呼出(&L)"));
  URLG1 = item(N2T1, QStringLiteral("現在のURLの保存(&G)"));
  URLL1 = item(N2T1, QStringLiteral("保存されたURLの呼出(&L)"));
  URLG2 = item(N3R1, QStringLiteral("現在のURLの保存(&G)"));
  URLL2 = item(N3R1, QStringLiteral("保存されたURLの呼出(&L)"));

  WebW1 = bar->addMenu(QStringLiteral("Web(&W)"));
  A1 = item(WebW1, QStringLiteral("測定結果データベース(&A)"));
  B1 = item(WebW1, QStringLiteral("自分の登録結果(&B)"));
  C1 = item(WebW1, QStringLiteral("データベースの検索(&C)"));
  WebW1->addSeparator();
  K1 = item(WebW1, QStringLiteral("Sorvanti(&K)"));

  Help1 = bar->addMenu(QStringLiteral("ヘルプ(&H)"));
  Tutorial1 = item(Help1, QStringLiteral("使い方(&H)"));
  About1 = item(Help1, QStringLiteral("バージョン情報(&V)"));

  // A shortcut counts as opening its top-level menu: File1Click first, then the item's handler
  // only when the item is enabled.
  auto* ctrlE = new QShortcut(kStartKey, this);
  connect(ctrlE, &QShortcut::activated, this, [this] { runShortcut(E1, &TForm1::Button1Click); });
  auto* ctrlQ = new QShortcut(kQuitKey, this);
  connect(ctrlQ, &QShortcut::activated, this, [this] { runShortcut(Exit1, &TForm1::Exit1Click); });
}

// The item's enabled state gates the handler: during a run setRunning has disabled E1, so Ctrl+E
// only sets the disturbance mark.
void TForm1::runShortcut(QAction* item, void (TForm1::*handler)()) {
  qv::runGuarded([&] {
    File1Click();
    if (item->isEnabled()) (this->*handler)();
  });
}

void TForm1::bindHandlers() {
  // Opening any top-level menu, not only File, sets the mark through File1Click.
  for (QMenu* top : {File1, N1, WebW1, Help1}) bindHandler(top, &QMenu::aboutToShow, this, &TForm1::File1Click);

  bindHandler(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  bindHandler(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  // The small Clear button shares the menu item's handler.
  bindHandler(Button3, &QPushButton::clicked, this, &TForm1::C2Click);
  bindHandler(Label19, &qv::ClickLabel::clicked, this, &TForm1::Label19Click);
  bindHandler(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  bindHandler(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);

  const std::pair<QAction*, void (TForm1::*)()> actions[] = {
      {E1, &TForm1::Button1Click},         {D1, &TForm1::D1Click},
      {C2, &TForm1::C2Click},              {Exit1, &TForm1::Exit1Click},
      {ASAHI500k, &TForm1::ASAHI500kClick}, {ASAHI1, &TForm1::ASAHI1Click},
      {N10MbpsG1, &TForm1::N10MbpsG1Click}, {N500kbpsC1, &TForm1::N500kbpsC1Click},
      {N500kbps1, &TForm1::N500kbps1Click}, {N10MbpsG2, &TForm1::N10MbpsG2Click},
      {N500kbpsW1, &TForm1::N500kbpsW1Click}, {N10Mbps2V1, &TForm1::N10Mbps2V1Click},
      {N10MbpsG3, &TForm1::N10MbpsG3Click}, {URL2, &TForm1::URL2Click},
      {URL3, &TForm1::URL3Click},          {URLG1, &TForm1::URLG1Click},
      {URLL1, &TForm1::URLL1Click},        {URLG2, &TForm1::URLG2Click},
      {URLL2, &TForm1::URLL2Click},        {A1, &TForm1::A1Click},
      {B1, &TForm1::B1Click},              {C1, &TForm1::C1Click},
      {K1, &TForm1::K1Click},              {Tutorial1, &TForm1::Tutorial1Click},
      {About1, &TForm1::About1Click},
  };
  for (const auto& [action, handler] : actions) bindHandler(action, &QAction::triggered, this, handler);

  // The client reports through callbacks, so the engine learns of each connect and of the received
  // byte total.
  NMHTTP1->onConnect = [this] { NMHTTP1Connect(); };
  NMHTTP1->onSuccess = [this] { NMHTTP1Success(); };
}

void TForm1::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Only the first show centres the window; later shows leave it where the user put it.
  if (centred_) return;
  centred_ = true;
  if (QScreen* s = screen()) {
    QRect frame = frameGeometry();
    // Centres the frame, title bar included, in the screen's available area.
    frame.moveCenter(s->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TForm1::keyPressEvent(QKeyEvent* e) {
  // Button1 is the default button: Enter that nothing else took starts a measurement.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && Button1->isEnabled()) {
    Button1->click();
    return;
  }
  QMainWindow::keyPressEvent(e);
}

void TForm1::closeEvent(QCloseEvent* e) {
  bool saved = false;
  qv::runGuarded([&] {
    FormClose();
    // Set only when FormClose returns normally.
    saved = true;
  });
  // A failed save keeps the window open, so the user can close it again.
  if (!saved) {
    e->ignore();
    return;
  }
  // The program ends with the window: a download in progress returns quietly (no one is left to
  // see its error), and an armed timer must not start another one.
  NMHTTP1->Abandon();
  Timer1->stop();
  Timer2->stop();
  e->accept();
  // Emitted only once the close has been accepted.
  Q_EMIT closed();
}

bool TForm1::event(QEvent* e) {
  // A menu item has no status tip, and QMainWindow would show that empty tip over the run's
  // status text: only the program's own messages replace it.
  if (e->type() == QEvent::StatusTip) return true;
  return QMainWindow::event(e);
}

QString TForm1::statusText() const { return StatusBar1->currentMessage(); }

void TForm1::setStatusText(const QString& text) { StatusBar1->showMessage(text); }

qv::UrlPairCheck TForm1::CheckUrlPair(const QString& emptyText) {
  // The rules look only at the two fields' texts, and the status bar changes only on a refusal.
  qv::UrlPairCheck check = qv::checkUrlPairRules(Edit1->text(), Edit2->text());
  if (!check.accepted()) reportRefusedPair(check, emptyText);
  return check;
}

void TForm1::reportRefusedPair(const qv::UrlPairCheck& check, const QString& emptyText) {
  setStatusText(check.status);
  // An empty pair also gets a message box with the caller's text; other refusals show only in the
  // status bar.
  if (check.outcome == qv::UrlPairCheck::Outcome::Empty) qv::showMessage(emptyText);
}

namespace {

constexpr char16_t kStateFile[] = u"qvstat.dat";

// The slot labels start with the first quick-measure pair.
std::vector<qv::ComponentState> designState() {
  const qv::PresetPair initial = qv::presetPair(qv::Preset::AsahiUnder500k);
  return qv::mainWindowDesignState(initial.url1, initial.url2);
}

}  // namespace

void TForm1::applyState(const std::vector<qv::ComponentState>& states) {
  const auto edits = persistedEdits();
  const auto labels = persistedLabels();
  // states holds the six edits first, then the nine labels: 15 entries in the order of
  // persistedEdits and persistedLabels.
  for (std::size_t i = 0; i < edits.size(); ++i) qv::applyEdit(edits[i], states[i]);
  for (std::size_t i = 0; i < labels.size(); ++i) qv::applyLabel(labels[i], states[edits.size() + i]);
}

std::vector<qv::ComponentState> TForm1::captureState() const {
  const std::vector<qv::ComponentState> design = designState();
  std::vector<qv::ComponentState> states;
  const auto edits = persistedEdits();
  const auto labels = persistedLabels();
  // Each component is captured against its design entry, at the same index that applyState uses.
  for (std::size_t i = 0; i < edits.size(); ++i) states.push_back(qv::captureEdit(edits[i], design[i]));
  for (std::size_t i = 0; i < labels.size(); ++i)
    states.push_back(qv::captureLabel(labels[i], design[edits.size() + i]));
  return states;
}

// This order fixes each edit's index in the state vector; the labels follow after all six.
std::array<QLineEdit*, 6> TForm1::persistedEdits() const { return {Edit1, Edit2, Edit41, Edit42, Edit43, Edit44}; }

std::array<QLabel*, 9> TForm1::persistedLabels() const {
  return {Label61, Label62, Label63, Label64, Label65, Label66, Label71, Label72, Label73};
}

void TForm1::FormCreate() {
  std::vector<qv::ComponentState> states = designState();
  // The design is applied first, so a missing or unreadable file still leaves the designed layout.
  applyState(states);
  std::optional<qv::PlatformError> failure;
  try {
    // Applied only when the load reports success; states is filled in place.
    if (qv::loadComponentsFile(QString::fromUtf16(kStateFile), states)) applyState(states);
  } catch (const qv::PlatformError& e) {
    // What was read before the fault stays applied.
    applyState(states);
    failure = e;
  }
  // Also after a failed read: without the deactivation handler, switching away during a run
  // would go unnoticed.
  N1O1->setTitle(Label71->text());
  N2T1->setTitle(Label72->text());
  N3R1->setTitle(Label73->text());
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s != Qt::ApplicationActive) qv::runGuarded([this] { AppDeactivate(); });
  });
  // Rethrown only after the menu titles and the deactivation handler are set, so the constructor's
  // guard can show the error.
  if (failure) throw *failure;
}

// An exception here reaches closeEvent, which then keeps the window open.
void TForm1::FormClose() { qv::saveComponentsFile(QString::fromUtf16(kStateFile), captureState()); }

// The engine takes both fields as they are now; fetch() reads them again for each download.
void TForm1::Button1Click() { engine.start(Edit1->text(), Edit2->text()); }

void TForm1::NMHTTP1Connect() { engine.connected(); }

// The finished download's bytesTotal is passed on as the amount received.
void TForm1::NMHTTP1Success() { engine.succeeded(NMHTTP1->bytesTotal()); }

void TForm1::showRow(int u, int r) {
  // u picks the URL row (0 for URL 1, 1 for URL 2) and r the round; Bytes has one entry per URL,
  // not per round.
  QLineEdit* const row[2][4] = {{Edit11, Edit12, Edit13, Edit14}, {Edit21, Edit22, Edit23, Edit24}};
  row[u][0]->setText(QString::number(table.ConnectMs[u][r]));
  // Receive time has its own formatting, while the other columns are plain numbers.
  row[u][1]->setText(qv::formatReceiveMs(table.ReceiveMs[u][r]));
  row[u][2]->setText(QString::number(table.Bytes[u]));
  row[u][3]->setText(QString::number(table.Rate[u][r]));
}

void TForm1::Timer1Timer() {
  Timer1->stop();
  // Timer1 belongs to URL 1 and Timer2 to URL 2, as armPause chose them.
  engine.startDownload(0);
}

void TForm1::Timer2Timer() {
  Timer2->stop();
  engine.startDownload(1);
}

void TForm1::D1Click() {
  NMHTTP1->Cancel();
  // A pause must really interrupt: the armed timer would otherwise start the next download.
  Timer1->stop();
  Timer2->stop();
  // Start is enabled again by the button, the menu item and Ctrl+E alike.
  setRunning(false);
}

void TForm1::setRunning(bool running) {
  // Button1 and E1 change together, so Enter, the menu item and Ctrl+E are all blocked during a
  // run.
  Button1->setEnabled(!running);
  E1->setEnabled(!running);
}

// Bound to every top-level menu's aboutToShow, and run first by each shortcut.
void TForm1::File1Click() { run.DisturbanceMark = qv::kMarkOperated; }

// Called whenever the application stops being the active one.
void TForm1::AppDeactivate() { run.DisturbanceMark = qv::kMarkOperated; }

void TForm1::C2Click() {
  run.DisturbanceMark = qv::kMarkOperated;
  Edit41->clear();
  Edit42->clear();
  // The rates go back to "0", the text the next offered result is compared with.
  Edit43->setText(QStringLiteral("0"));
  Edit44->setText(QStringLiteral("0"));
}

void TForm1::Exit1Click() { close(); }

void TForm1::About1Click() {
  // Modal: exec() blocks until the dialog closes.
  if (Form3) Form3->exec();
}

void TForm1::Tutorial1Click() {
  if (Form4) Form4->exec();
}

void TForm1::fillPreset(qv::Preset preset) {
  // The preset replaces both fields; nothing is measured until the user starts.
  const qv::PresetPair pair = qv::presetPair(preset);
  Edit1->setText(pair.url1);
  Edit2->setText(pair.url2);
}

void TForm1::ASAHI500kClick() { fillPreset(qv::Preset::AsahiUnder500k); }
void TForm1::ASAHI1Click() { fillPreset(qv::Preset::AsahiOver500k); }
void TForm1::N10MbpsG1Click() { fillPreset(qv::Preset::Asahi10M); }
void TForm1::N500kbpsC1Click() { fillPreset(qv::Preset::HihoUnder500k); }
void TForm1::N500kbps1Click() { fillPreset(qv::Preset::HihoOver500k); }

// This preset fills its pair like the others and then shows a notice in a box.
void TForm1::N10MbpsG2Click() {
  fillPreset(qv::Preset::Hiho10M);
  qv::showMessage(QStringLiteral(
      "現在、簡易測定用ファイルを用意していません。\n各自のプロバイダのWebスペースを利用して測定してください。\n"
      "詳しくは説明書をお読みください。"));
}

void TForm1::N500kbpsW1Click() { fillPreset(qv::Preset::Dti12M); }
void TForm1::N10Mbps2V1Click() { fillPreset(qv::Preset::Dti20M1); }
void TForm1::N10MbpsG3Click() { fillPreset(qv::Preset::Dti20M2); }
void TForm1::saveSlot(QMenu* item, QLabel* caption, QLabel* url1, QLabel* url2, QStringView suffix) {
  // A refused pair saves nothing, and empty fields get the short prompt.
  const qv::UrlPairCheck check = CheckUrlPair(QStringLiteral("URL1とURL2を入力してください。"));
  if (!check.accepted()) return;
  // The host of URL 1 plus the slot's mnemonic: host1 "example.net" with "(&O)" gives
  // "example.net(&O)".
  const QString text = check.host1 + suffix.toString();
  item->setTitle(text);
  // The caption label is persisted, so FormCreate restores the menu title at the next start.
  caption->setText(text);
  url1->setText(Edit1->text());
  url2->setText(Edit2->text());
  // The hidden labels size themselves to their captions, as their stored width shows.
  for (QLabel* l : {caption, url1, url2}) qv::fitLabelToCaption(l);
}

void TForm1::recallSlot(const QLabel* url1, const QLabel* url2) {
  Edit1->setText(url1->text());
  Edit2->setText(url2->text());
}

// Slot 1 keeps its URLs in Label61 and Label62, slot 2 in Label63 and Label64, slot 3 in Label65
// and Label66; their captions are Label71 to Label73.
void TForm1::URL2Click() { saveSlot(N1O1, Label71, Label61, Label62, u"(&O)"); }
void TForm1::URL3Click() { recallSlot(Label61, Label62); }
void TForm1::URLG1Click() { saveSlot(N2T1, Label72, Label63, Label64, u"(&T)"); }
void TForm1::URLL1Click() { recallSlot(Label63, Label64); }
void TForm1::URLG2Click() { saveSlot(N3R1, Label73, Label65, Label66, u"(&R)"); }
void TForm1::URLL2Click() { recallSlot(Label65, Label66); }
void TForm1::Button2Click() {
  run.DisturbanceMark = qv::kMarkOperated;
  if (!Form2) return;
  // Copies the fastest result's host, time, kbps and Mbps into the register dialog's labels.
  Form2->Label11->setText(Edit41->text());
  Form2->Label12->setText(Edit42->text());
  Form2->Label13->setText(Edit43->text());
  Form2->Label14->setText(Edit44->text());
  // Shown as it was if already open: neither raised nor reset.
  if (!Form2->isVisible()) Form2->show();
}
void TForm1::A1Click() { qv::BrowserLauncher(qv::resultsTopUrl()); }

// Without a register dialog, an empty text is passed.
void TForm1::B1Click() { qv::OpenMyResults(Form2 ? Form2->Edit1->text() : QString()); }

void TForm1::C1Click() { qv::BrowserLauncher(qv::searchUrl()); }
void TForm1::K1Click() { qv::BrowserLauncher(qv::makerIndexUrl()); }
void TForm1::Label19Click() { qv::BrowserLauncher(qv::makerHomeUrl()); }

QString TForm1::formatRunDateTime(const QDateTime& t) { return qv::formatRunDateTime(t); }

void TForm1::AppendResultLog() {
  // Appended in QDir::currentPath() with both URLs, the start time and the two estimates.
  const qv::LogOutcome out = qv::appendResultLog(
      QDir::currentPath(), {Edit1->text(), Edit2->text(), Edit3->text(), Edit31->text(), Edit32->text()});
  // A lost entry must not go unnoticed; say so, and still give the verdicts.
  if (!out.written) qv::showError(out.error);
}
