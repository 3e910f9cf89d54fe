#pragma once
// TForm1, the main window.
//
// How a run flows: the run engine (measure/runengine.h) decides, the window shows. TForm1 is the
// engine's RunFace; its handlers pass the events in and its face methods apply what comes out.
//   Button1Click (button, menu E1, Ctrl+E, Enter) -> engine.start(Edit1, Edit2): the engine resets
//   the run (clearResults), checks the pair (refusePair: status text, a box for an empty field),
//   stamps Edit3 (stampStart) and asks for URL 1 (fetch: NMHTTP1.Get).
//   Get() runs a nested event loop; inside it NMHTTP1Connect -> engine.connected() takes the
//   connect ticks, NMHTTP1Success -> engine.succeeded() records the figures, runs the per-download
//   tests, then calls showRow and armPause (Timer2 after URL 1, Timer1 after URL 2). Get() returns;
//   kPauseMs later Timer1Timer/Timer2Timer -> engine.startDownload() calls Get() on the other URL.
//   After the tenth download the engine's final stage calls showEstimate, appendLog
//   (AppendResultLog, before the verdict boxes) and offerFastest.
//   Meanwhile any top-level menu (File1Click), losing activation (AppDeactivate), "登録" and
//   "クリア" call engine.markOperated(), and the final stage refuses the result.
//   D1Click -> engine.interrupt(): stopDownload (NMHTTP1.Cancel), disarmPause, start enabled.
//   Closing the window (Exit1, Ctrl+Q, the close box) saves the state, then abandons a waiting
//   download without a word and disarms the timers: the program ends with the window.
//
// Handlers are entered through qv::bindHandler, so a platform error raised in one (a failed
// download, a file error, a bad number) is shown in the error box and the program goes on.
#include <QMainWindow>

#include <array>
#include <vector>

#include "measure/estimate.h"
#include "measure/presets.h"
#include "measure/runengine.h"
#include "measure/urlpair.h"
#include "persist/componentstate.h"

class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;

namespace qv {
class ClickLabel;
class HttpClient;
}  // namespace qv

class TForm2;
class TForm3;
class TForm4;

class TForm1 : public QMainWindow, private qv::RunFace {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The dialogs are created after the main window, as at start-up.
  void setDialogs(TForm2* form2, TForm3* form3, TForm4* form4);

  // Input band.
  QLabel* Label1;
  QLineEdit* Edit1;
  QLabel* Label2;
  QLineEdit* Edit2;
  QPushButton* Button1;
  QProgressBar* ProgressBar1;
  // Result band.
  QFrame* Bevel1;
  QLabel *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10, *Label11, *Label12;
  QLineEdit* Edit3;
  QLineEdit *Edit11, *Edit12, *Edit13, *Edit14;
  QLineEdit *Edit21, *Edit22, *Edit23, *Edit24;
  QLineEdit *Edit31, *Edit32;
  // Fastest-result band.
  QFrame* Bevel2;
  QLabel *Label13, *Label14, *Label15, *Label16, *Label17, *Label18;
  QLineEdit *Edit41, *Edit42, *Edit43, *Edit44;
  QPushButton* Button2;
  QPushButton* Button3;
  qv::ClickLabel* Label19;
  QStatusBar* StatusBar1;
  // Hidden storage of the saved URL slots.
  QLabel *Label61, *Label62, *Label63, *Label64, *Label65, *Label66;
  QLabel *Label71, *Label72, *Label73;

  // Menu.
  QMenu* File1;
  QAction *E1, *D1, *C2, *Exit1;
  QMenu* N1;
  QMenu* ASAHI2;
  QAction *ASAHI500k, *ASAHI1, *N10MbpsG1;
  QMenu* Serverisland1;
  QAction *N500kbpsC1, *N500kbps1, *N10MbpsG2;
  QMenu* DTID1;
  QAction *N500kbpsW1, *N10Mbps2V1, *N10MbpsG3;
  QMenu* URL1;
  QMenu *N1O1, *N2T1, *N3R1;
  QAction *URL2, *URL3, *URLG1, *URLL1, *URLG2, *URLL2;
  QMenu* WebW1;
  QAction *A1, *B1, *C1, *K1;
  QMenu* Help1;
  QAction *Tutorial1, *About1;

  // Non-visual components.
  qv::HttpClient* NMHTTP1;
  QTimer* Timer1;
  QTimer* Timer2;

  // The run's engine: its records and the result of the last run.
  const qv::RunEngine& engine() const { return engine_; }

  // Handlers.
  void FormCreate();
  void FormClose();
  void Button1Click();
  void NMHTTP1Connect();
  void NMHTTP1Success();
  void Timer1Timer();
  void Timer2Timer();
  void D1Click();
  void File1Click();
  void AppDeactivate();
  void C2Click();
  void Exit1Click();
  void About1Click();
  void Tutorial1Click();
  void ASAHI500kClick();
  void ASAHI1Click();
  void N10MbpsG1Click();
  void N500kbpsC1Click();
  void N500kbps1Click();
  void N10MbpsG2Click();
  void N500kbpsW1Click();
  void N10Mbps2V1Click();
  void N10MbpsG3Click();
  void URL2Click();
  void URL3Click();
  void URLG1Click();
  void URLL1Click();
  void URLG2Click();
  void URLL2Click();
  void Button2Click();
  void A1Click();
  void B1Click();
  void C1Click();
  void K1Click();
  void Label19Click();

  QString statusText() const;
  void setStatusText(const QString& text);

 Q_SIGNALS:
  // The window has closed and its state is saved: the application ends.
  void closed();

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void buildWidgets();
  void buildMenu();
  void bindHandlers();
  void runShortcut(QAction* item, void (TForm1::*handler)());
  void fillPreset(qv::Preset preset);
  // The fifteen components of the state file, in file order.
  std::array<QLineEdit*, 6> persistedEdits() const;
  std::array<QLabel*, 9> persistedLabels() const;
  void applyState(const std::vector<qv::ComponentState>& states);
  std::vector<qv::ComponentState> captureState() const;
  void showFastest(const qv::FastestFields& fields);
  void saveSlot(int slot, QMenu* item, QLabel* caption, QLabel* url1, QLabel* url2);
  void recallSlot(const QLabel* url1, const QLabel* url2);
  void AppendResultLog();

  // qv::RunFace: what the engine decides, applied to the components.
  void showStatus(const qv::Text& text) override { setStatusText(text.window()); }
  void showBox(const qv::Text& text) override;
  void setProgress(int percent) override;
  void setRunning(bool running) override;
  void clearResults() override;
  void refusePair(const qv::UrlPairCheck& check) override;
  void stampStart(const QDateTime& started) override;
  void fetch(int u) override;
  void showRow(int u, int r) override;
  void armPause(int nextUrl) override;
  void stopDownload() override;
  void disarmPause() override;
  void showEstimate(const QString& kbpsText, const QString& mbpsText) override;
  void appendLog() override { AppendResultLog(); }
  void offerFastest(double kbps, std::int32_t mark) override;

  qv::RunEngine engine_;
  TForm2* Form2 = nullptr;
  TForm3* Form3 = nullptr;
  TForm4* Form4 = nullptr;
  bool centred_ = false;
};
