// TForm1's components and menu as designed: positions, captions, fonts, the Tab cycle. What
// they do is in mainwindow.cpp.
#include "window/mainwindow.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include "gui/designer.h"
#include "window/clicklabel.h"

namespace {

// The central widget is fixed at 538 by 353 (372 minus the 19-pixel status bar). Both bevels span
// the full width, and Bevel2 ends exactly at y 353 (258 + 95).
constexpr int kClientWidth = 538;
constexpr int kClientHeight = 372;
constexpr int kStatusHeight = 19;
// This is the default edit height; the two estimate fields pass 27 to fit their larger font.
constexpr int kEditHeight = 20;

// Placement is absolute: no layout manages the client's children, so each widget needs its own
// geometry.
QLineEdit* edit(QWidget* parent, int x, int y, int w, int h = kEditHeight) {
  auto* e = new QLineEdit(parent);
  e->setGeometry(x, y, w, h);
  return e;
}

// A new text shows from its start, as in a field the user never typed into.
void showTextFromStart(QLineEdit* e) {
  // textChanged fires for setText as well as for typing, so every change puts the cursor, and with
  // it the scroll offset, back at 0. A long URL or host name then shows its beginning.
  QObject::connect(e, &QLineEdit::textChanged, e, [e] { e->setCursorPosition(0); });
}

// Result fields: read-only and left out of the Tab cycle.
QLineEdit* resultEdit(QWidget* parent, int x, int y, int w, int h = kEditHeight) {
  QLineEdit* e = edit(parent, x, y, w, h);
  e->setReadOnly(true);
  // With ClickFocus the field is skipped by Tab, but a click still focuses it so its text can be
  // selected and copied.
  e->setFocusPolicy(Qt::ClickFocus);
  showTextFromStart(e);
  return e;
}

}  // namespace

void TForm1::buildWidgets() {
  auto* client = new QWidget(this);
  // Together with SetFixedSize at the end of this method, the fixed client size keeps the main
  // window from being resized.
  client->setFixedSize(kClientWidth, kClientHeight - kStatusHeight);
  setCentralWidget(client);

  Label1 = qv::placeLabel(client, QStringLiteral("URL 1 （大きいファイル）"), 8, 8);
  // Edit1, Edit2 and Edit41 to Edit44 get no geometry here; as persisted components, they receive
  // it from the design table in FormCreate.
  Edit1 = new QLineEdit(client);
  Label2 = qv::placeLabel(client, QStringLiteral("URL 2 （小さいファイル）"), 8, 48);
  Edit2 = new QLineEdit(client);
  Button1 = new QPushButton(QStringLiteral("測定開始"), client);
  Button1->setGeometry(401, 24, 110, 38);
  Button1->setFont(qv::pixelFont(font().family(), 15));
  ProgressBar1 = new QProgressBar(client);
  ProgressBar1->setGeometry(384, 72, 150, 12);
  // The 0 to 100 range matches the percent that setProgress passes on.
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
    // The estimate fields take the tooltip colours of the current palette, so they stand out while
    // still following the active style.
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
  // A clickable label styled as a link; its clicked signal is bound to Label19Click, which opens a
  // web page.
  Label19 = new qv::ClickLabel(QStringLiteral("Sorvanti"), client);
  Label19->move(400, 336);
  qv::styleLink(Label19, qv::makerFont(12), Qt::red);

  for (QLineEdit* e : {Edit41, Edit42, Edit43, Edit44}) showTextFromStart(e);
  // The persisted components take their positions, sizes, texts, read-only state, Tab stops and
  // visibility from the design table, which FormCreate applies before it reads the state file.
  for (QLabel** l : {&Label61, &Label62, &Label63, &Label64, &Label65, &Label66, &Label71, &Label72, &Label73})
    *l = qv::placeLabel(client, QString(), 0, 0);

  StatusBar1 = new QStatusBar(this);
  // The same kStatusHeight is subtracted from the client height, so the status bar and the client
  // together make up the designed 372 pixels.
  StatusBar1->setFixedHeight(kStatusHeight);
  StatusBar1->setSizeGripEnabled(false);
  setStatusBar(StatusBar1);

  // Only these take focus by Tab; everything else is skipped.
  for (QWidget* w : {static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Button1),
                     static_cast<QWidget*>(Button2), static_cast<QWidget*>(Button3)})
    w->setFocusPolicy(Qt::StrongFocus);
  // Set after the StrongFocus loop, so the progress bar never takes focus, not even by a click.
  ProgressBar1->setFocusPolicy(Qt::NoFocus);
  // The Tab order is fixed as Edit1, Edit2, Button1, Button2, Button3, the same widgets given
  // StrongFocus above.
  qv::setTabCycle({Edit1, Edit2, Button1, Button2, Button3});

  // layout() is QMainWindow's own layout. SetFixedSize sizes the window to the hint of the menu
  // bar, the client and the status bar, and keeps it there.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TForm1::buildMenu() {
  QMenuBar* bar = menuBar();
  // item only adds a captioned action; each handler is connected later, in bindHandlers.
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
  // Each of the three preset submenus holds three items, and each item calls fillPreset with its
  // own preset.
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
  URL1 = N1->addMenu(QStringLiteral("URL保存(&U)"));
  // These titles show only until FormCreate copies Label71 to Label73 onto the slot submenus; each
  // successful save renames them again.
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
  // Tutorial1 opens TForm4 modally, but only after setDialogs has supplied it.
  Tutorial1 = item(Help1, QStringLiteral("使い方(&H)"));
  About1 = item(Help1, QStringLiteral("バージョン情報(&V)"));
}
