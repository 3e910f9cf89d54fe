/*
 * Implements the main window's behaviour. The constructor builds the components and menu, creates
 * the HTTP client and two single-shot pause timers, and binds every button, label, menu item,
 * shortcut and timer to a TForm1 handler. User and network events go into engine_, and the private
 * RunFace methods turn the engine's decisions into field texts, progress, timer arming and
 * downloads. At creation, fifteen persisted components are set from the design table and then from
 * the state file. They are captured back into that file on close, and a failed save keeps the
 * window open.
 */
#include "window/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include "gui/designer.h"
#include "measure/estimate.h"
#include "measure/resultlog.h"
#include "measure/rundatetime.h"
#include "net/httpclient.h"
#include "persist/componentfile.h"
#include "persist/designstate.h"
#include "platform/errors.h"
#include "platform/guard.h"
#include "platform/messages.h"
#include "web/browserlauncher.h"
#include "web/pages.h"
#include "window/aboutdialog.h"
#include "window/clicklabel.h"
#include "window/componentio.h"
#include "window/howtodialog.h"
#include "window/registrationdialog.h"

using qv::bindHandler;

namespace {

const QKeySequence kStartKey(Qt::CTRL | Qt::Key_E);
const QKeySequence kQuitKey(Qt::CTRL | Qt::Key_Q);

}  // namespace

// engine_ receives *this as its face while the member is being constructed, before buildWidgets
// has created any component the face methods touch.
TForm1::TForm1(QWidget* parent) : QMainWindow(parent), engine_(*this) {
  setWindowTitle(QStringLiteral("Quorvel Ver.1.43"));
  setFont(qv::designFont());
  buildWidgets();
  buildMenu();
  NMHTTP1 = new qv::HttpClient(this);
  Timer1 = new QTimer(this);
  Timer2 = new QTimer(this);
  // Both timers use kPauseMs and are single-shot, so each armPause gives at most one timeout and
  // one further download.
  for (QTimer* t : {Timer1, Timer2}) {
    t->setInterval(qv::kPauseMs);
    t->setSingleShot(true);
  }
  bindHandlers();
  // Both keys are reserved and served by the QShortcut objects made in bindHandlers, not by the
  // menu actions whose captions merely show them.
  qv::reserveShortcuts(this, {kStartKey, kQuitKey});
  // An error while loading is shown and the window is created all the same.
  qv::runGuarded([this] { FormCreate(); });
}

TForm1::~TForm1() = default;

// Any of the pointers may stay null; About1Click, Tutorial1Click, Button2Click and B1Click each
// check before using a dialog.
void TForm1::setDialogs(TForm2* form2, TForm3* form3, TForm4* form4) {
  Form2 = form2;
  Form3 = form3;
  Form4 = form4;
}

void TForm1::runShortcut(QAction* item, void (TForm1::*handler)()) {
  // The reference capture is fine because runGuarded runs the lambda at once. File1Click runs even
  // when the item is disabled: Ctrl+E during a run marks the run as operated and then does
  // nothing, since setRunning(true) disabled E1.
  qv::runGuarded([&] {
    File1Click();
    if (item->isEnabled()) (this->*handler)();
  });
}

void TForm1::bindHandlers() {
  // A shortcut counts as opening its top-level menu: File1Click first, then the item's handler
  // only when the item is enabled.
  auto* ctrlE = new QShortcut(kStartKey, this);
  connect(ctrlE, &QShortcut::activated, this, [this] { runShortcut(E1, &TForm1::Button1Click); });
  auto* ctrlQ = new QShortcut(kQuitKey, this);
  connect(ctrlQ, &QShortcut::activated, this, [this] { runShortcut(Exit1, &TForm1::Exit1Click); });

  // Only the four top-level menus are bound; a submenu opens from an already opened parent, so the
  // mark has been made by then.
  for (QMenu* top : {File1, N1, WebW1, Help1}) bindHandler(top, &QMenu::aboutToShow, this, &TForm1::File1Click);

  bindHandler(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  bindHandler(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  // The Clear button shares C2's handler with the menu item, so both mark the run and reset the
  // fastest fields.
  bindHandler(Button3, &QPushButton::clicked, this, &TForm1::C2Click);
  bindHandler(Label19, &qv::ClickLabel::clicked, this, &TForm1::Label19Click);
  bindHandler(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  bindHandler(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);

  const std::pair<QAction*, void (TForm1::*)()> actions[] = {
      {E1, &TForm1::Button1Click},
      {D1, &TForm1::D1Click},
      {C2, &TForm1::C2Click},
      {Exit1, &TForm1::Exit1Click},
      {ASAHI500k, &TForm1::ASAHI500kClick},
      {ASAHI1, &TForm1::ASAHI1Click},
      {N10MbpsG1, &TForm1::N10MbpsG1Click},
      {N500kbpsC1, &TForm1::N500kbpsC1Click},
      {N500kbps1, &TForm1::N500kbps1Click},
      {N10MbpsG2, &TForm1::N10MbpsG2Click},
      {N500kbpsW1, &TForm1::N500kbpsW1Click},
      {N10Mbps2V1, &TForm1::N10Mbps2V1Click},
      {N10MbpsG3, &TForm1::N10MbpsG3Click},
      {URL2, &TForm1::URL2Click},
      {URL3, &TForm1::URL3Click},
      {URLG1, &TForm1::URLG1Click},
      {URLL1, &TForm1::URLL1Click},
      {URLG2, &TForm1::URLG2Click},
      {URLL2, &TForm1::URLL2Click},
      {A1, &TForm1::A1Click},
      {B1, &TForm1::B1Click},
      {C1, &TForm1::C1Click},
      {K1, &TForm1::K1Click},
      {Tutorial1, &TForm1::Tutorial1Click},
      {About1, &TForm1::About1Click},
  };
  for (const auto& [action, handler] : actions) bindHandler(action, &QAction::triggered, this, handler);

  // These are plain callback members rather than signals, so assigning replaces any earlier
  // callback; both are set before any Get can run.
  NMHTTP1->onConnect = [this] { NMHTTP1Connect(); };
  NMHTTP1->onSuccess = [this] { NMHTTP1Success(); };
}

void TForm1::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Centring happens once, on the first show; later shows keep wherever the user moved the window.
  // moveCenter puts the frame's centre on the centre of the screen area left free of task bars.
  if (centred_) return;
  centred_ = true;
  if (QScreen* s = screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(s->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TForm1::keyPressEvent(QKeyEvent* e) {
  // Button1 is the default button: Enter that nothing else took starts a measurement.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && Button1->isEnabled()) {
    // click() emits clicked, so the press goes through the same bound handler and error handling
    // as a mouse click.
    Button1->click();
    return;
  }
  QMainWindow::keyPressEvent(e);
}

void TForm1::closeEvent(QCloseEvent* e) {
  // FormClose throws when the save fails; runGuarded reports the error, and saved stays false.
  bool saved = false;
  qv::runGuarded([&] {
    FormClose();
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
  // closed is emitted only after the event is accepted and the state file has been written.
  Q_EMIT closed();
}

bool TForm1::event(QEvent* e) {
  // A menu item has no status tip, and QMainWindow would show that empty tip over the run's
  // status text: only the program's own messages replace it.
  if (e->type() == QEvent::StatusTip) return true;
  return QMainWindow::event(e);
}

// Because event() swallows StatusTip events, this is normally the last text passed to
// setStatusText.
QString TForm1::statusText() const { return StatusBar1->currentMessage(); }

void TForm1::setStatusText(const QString& text) { StatusBar1->showMessage(text); }

namespace {

constexpr char16_t kStateFile[] = u"qvstat.dat";

}  // namespace

// states must hold the six edits first, then the nine labels, in the order of persistedEdits and
// persistedLabels. For example, Label71 is the seventh label and takes states[6 + 6], which is
// states[12].
void TForm1::applyState(const std::vector<qv::ComponentState>& states) {
  const auto edits = persistedEdits();
  const auto labels = persistedLabels();
  for (std::size_t i = 0; i < edits.size(); ++i) qv::applyEdit(edits[i], states[i]);
  for (std::size_t i = 0; i < labels.size(); ++i) qv::applyLabel(labels[i], states[edits.size() + i]);
}

std::vector<qv::ComponentState> TForm1::captureState() const {
  // Each component is captured with its design-table entry at the same index that applyState uses,
  // keeping the file order.
  const std::vector<qv::ComponentState> design = qv::mainWindowFirstState();
  std::vector<qv::ComponentState> states;
  const auto edits = persistedEdits();
  const auto labels = persistedLabels();
  for (std::size_t i = 0; i < edits.size(); ++i) states.push_back(qv::captureEdit(edits[i], design[i]));
  for (std::size_t i = 0; i < labels.size(); ++i)
    states.push_back(qv::captureLabel(labels[i], design[edits.size() + i]));
  return states;
}

std::array<QLineEdit*, 6> TForm1::persistedEdits() const { return {Edit1, Edit2, Edit41, Edit42, Edit43, Edit44}; }

std::array<QLabel*, 9> TForm1::persistedLabels() const {
  return {Label61, Label62, Label63, Label64, Label65, Label66, Label71, Label72, Label73};
}

void TForm1::FormCreate() {
  // The design table is applied first, so every persisted component has its designed geometry and
  // text even when the file is missing or unreadable. The file's contents are applied over it only
  // when loadComponentsFile returns true.
  std::vector<qv::ComponentState> states = qv::mainWindowFirstState();
  applyState(states);
  std::optional<qv::PlatformError> failure;
  try {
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
  // Qt calls this lambda directly rather than through bindHandler, so it wraps AppDeactivate in
  // runGuarded itself; any state other than active counts as switching away.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s != Qt::ApplicationActive) qv::runGuarded([this] { AppDeactivate(); });
  });
  // The read error is rethrown only after the window is fully set up, so the constructor's
  // runGuarded reports it and the window still opens.
  if (failure) throw *failure;
}

void TForm1::FormClose() { qv::saveComponentsFile(QString::fromUtf16(kStateFile), captureState()); }

void TForm1::Button1Click() { engine_.start(Edit1->text(), Edit2->text()); }

void TForm1::NMHTTP1Connect() { engine_.connected(); }

void TForm1::NMHTTP1Success() { engine_.succeeded(NMHTTP1->bytesTotal()); }

void TForm1::Timer1Timer() {
  // Timer1 always leads to URL 1 (index 0) and Timer2 to URL 2 (index 1), matching the choice made
  // in armPause.
  Timer1->stop();
  engine_.startDownload(0);
}

void TForm1::Timer2Timer() {
  Timer2->stop();
  engine_.startDownload(1);
}

void TForm1::D1Click() { engine_.interrupt(); }

void TForm1::File1Click() { engine_.markOperated(); }

void TForm1::AppDeactivate() { engine_.markOperated(); }

// Clearing also marks the run as operated, so a run still in progress will have its result refused
// instead of refilling the cleared fields.
void TForm1::C2Click() {
  engine_.markOperated();
  showFastest(qv::clearedFastest());
}

void TForm1::Exit1Click() { close(); }

void TForm1::About1Click() {
  // exec shows the dialog modally and blocks this handler until the dialog closes.
  if (Form3) Form3->exec();
}

void TForm1::Tutorial1Click() {
  if (Form4) Form4->exec();
}

void TForm1::fillPreset(qv::Preset preset) {
  // Both fields are replaced before any notice box appears; an empty notice means no box at all.
  const qv::PresetPair pair = qv::presetPair(preset);
  Edit1->setText(pair.url1);
  Edit2->setText(pair.url2);
  if (const QString notice = qv::presetNotice(preset); !notice.isEmpty()) qv::showMessage(notice);
}

void TForm1::ASAHI500kClick() { fillPreset(qv::Preset::AsahiUnder500k); }
void TForm1::ASAHI1Click() { fillPreset(qv::Preset::AsahiOver500k); }
void TForm1::N10MbpsG1Click() { fillPreset(qv::Preset::Asahi10M); }
void TForm1::N500kbpsC1Click() { fillPreset(qv::Preset::HihoUnder500k); }
void TForm1::N500kbps1Click() { fillPreset(qv::Preset::HihoOver500k); }
void TForm1::N10MbpsG2Click() { fillPreset(qv::Preset::Hiho10M); }
void TForm1::N500kbpsW1Click() { fillPreset(qv::Preset::Dti12M); }
void TForm1::N10Mbps2V1Click() { fillPreset(qv::Preset::Dti20M1); }
void TForm1::N10MbpsG3Click() { fillPreset(qv::Preset::Dti20M2); }

void TForm1::saveSlot(int slot, QMenu* item, QLabel* caption, QLabel* url1, QLabel* url2) {
  // On refusal, the status line gets the check's text and a box appears only if refusedPairBox
  // returns text; the slot, its caption and its menu title stay as they were. On success, the
  // caption built from host1 and the slot number renames the submenu and the hidden caption label,
  // and FormCreate restores that title at the next start.
  const qv::UrlPairCheck check = qv::checkUrlPairRules(Edit1->text(), Edit2->text());
  if (!check.accepted()) {
    setStatusText(check.status.window());
    if (const qv::Text box = qv::refusedPairBox(check, qv::PairUse::SaveSlot); !box.isEmpty())
      qv::showMessage(box.window());
    return;
  }
  const QString text = qv::slotCaption(check.host1, slot);
  item->setTitle(text);
  caption->setText(text);
  url1->setText(Edit1->text());
  url2->setText(Edit2->text());
  // The hidden labels size themselves to their captions, as their stored width shows.
  for (QLabel* l : {caption, url1, url2}) qv::fitLabelToCaption(l);
}

// Recalling makes no check: the saved texts, even empty ones, go straight into the fields.
void TForm1::recallSlot(const QLabel* url1, const QLabel* url2) {
  Edit1->setText(url1->text());
  Edit2->setText(url2->text());
}

// Slot 0 keeps its URLs in Label61 and Label62 and its caption in Label71 under N1O1; slots 1 and
// 2 follow the same pattern with the next labels.
void TForm1::URL2Click() { saveSlot(0, N1O1, Label71, Label61, Label62); }
void TForm1::URL3Click() { recallSlot(Label61, Label62); }
void TForm1::URLG1Click() { saveSlot(1, N2T1, Label72, Label63, Label64); }
void TForm1::URLL1Click() { recallSlot(Label63, Label64); }
void TForm1::URLG2Click() { saveSlot(2, N3R1, Label73, Label65, Label66); }
void TForm1::URLL2Click() { recallSlot(Label65, Label66); }

void TForm1::Button2Click() {
  // The mark comes first, so the run is marked even when no registration dialog has been set.
  engine_.markOperated();
  if (!Form2) return;
  Form2->Label11->setText(Edit41->text());
  Form2->Label12->setText(Edit42->text());
  Form2->Label13->setText(Edit43->text());
  Form2->Label14->setText(Edit44->text());
  // Shown as it was if already open: neither raised nor reset.
  if (!Form2->isVisible()) Form2->show();
}

void TForm1::A1Click() { qv::BrowserLauncher(qv::resultsTopUrl()); }
// With no registration dialog, an empty QString is passed.
void TForm1::B1Click() { qv::OpenMyResults(Form2 ? Form2->Edit1->text() : QString()); }
void TForm1::C1Click() { qv::BrowserLauncher(qv::searchUrl()); }
void TForm1::K1Click() { qv::BrowserLauncher(qv::makerIndexUrl()); }
void TForm1::Label19Click() { qv::BrowserLauncher(qv::makerHomeUrl()); }

void TForm1::AppendResultLog() {
  // The log is resolved against the process's current working directory. Its entry holds the two
  // URLs, the start stamp and the two estimates.
  const qv::LogOutcome out = qv::appendResultLog(
      QDir::currentPath(), {Edit1->text(), Edit2->text(), Edit3->text(), Edit31->text(), Edit32->text()});
  // A lost entry must not go unnoticed; say so, and still give the verdicts.
  if (!out.written) qv::showError(out.error.window());
}

void TForm1::showFastest(const qv::FastestFields& fields) {
  Edit41->setText(fields.host);
  Edit42->setText(fields.started);
  Edit43->setText(fields.kbps);
  Edit44->setText(fields.mbps);
}

// The run engine's face.

void TForm1::showBox(const qv::Text& text) { qv::showMessage(text.window()); }

void TForm1::setProgress(int percent) { ProgressBar1->setValue(percent); }

void TForm1::setRunning(bool running) {
  // A timer left armed by an interrupted run would start a second chain inside this one.
  if (running) disarmPause();
  // Disabling E1 together with Button1 also blocks Ctrl+E and Enter, since both check isEnabled
  // before starting a run.
  Button1->setEnabled(!running);
  E1->setEnabled(!running);
}

void TForm1::clearResults() {
  // Only the eleven result fields are cleared; the fastest-result fields Edit41 to Edit44 keep
  // their texts.
  for (QLineEdit* e : {Edit3, Edit11, Edit12, Edit13, Edit14, Edit21, Edit22, Edit23, Edit24, Edit31, Edit32})
    e->clear();
}

void TForm1::refusePair(const qv::UrlPairCheck& check) {
  setStatusText(check.status.window());
  if (const qv::Text box = qv::refusedPairBox(check, qv::PairUse::Start); !box.isEmpty()) qv::showMessage(box.window());
}

void TForm1::stampStart(const QDateTime& started) { Edit3->setText(qv::formatRunDateTime(started)); }

// Each download reads its URL from the field as it stands now.
void TForm1::fetch(int u) { NMHTTP1->Get((u == 0 ? Edit1 : Edit2)->text()); }

void TForm1::showRow(int u, int r) {
  const qv::MeasurementTable& t = engine_.measurements();
  // u is 0 for URL 1 and 1 for URL 2. The columns are connect ms, receive ms, bytes and rate.
  // Bytes has no r index, so it shows the same size for every repeat of that URL.
  QLineEdit* const row[2][4] = {{Edit11, Edit12, Edit13, Edit14}, {Edit21, Edit22, Edit23, Edit24}};
  row[u][0]->setText(QString::number(t.ConnectMs[u][r]));
  row[u][1]->setText(qv::formatReceiveMs(t.ReceiveMs[u][r]));
  row[u][2]->setText(QString::number(t.Bytes[u]));
  row[u][3]->setText(QString::number(t.Rate[u][r]));
}

// nextUrl 0 arms Timer1 and any other value arms Timer2; the download itself starts only when the
// timer fires.
void TForm1::armPause(int nextUrl) { (nextUrl == 0 ? Timer1 : Timer2)->start(); }

void TForm1::stopDownload() { NMHTTP1->Cancel(); }

// Stopping both timers covers whichever one armPause started, as well as a timer that is not
// active.
void TForm1::disarmPause() {
  Timer1->stop();
  Timer2->stop();
}

void TForm1::showEstimate(const QString& kbpsText, const QString& mbpsText) {
  Edit31->setText(kbpsText);
  Edit32->setText(mbpsText);
}

void TForm1::offerFastest(double kbps, std::int32_t mark) {
  // Compared with the stored double, not the rounded text: 1234.54 beats a stored 1234.5.
  if (qv::replacesFastest(kbps, mark, Edit43->text()))
    showFastest({engine_.runState().Host1, Edit3->text(), Edit31->text(), Edit32->text()});
}
