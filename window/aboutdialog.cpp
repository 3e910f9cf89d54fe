#include "window/aboutdialog.h"
#include "gui/designer.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

#include "platform/guard.h"
#include "web/browserlauncher.h"
#include "web/pages.h"
#include "window/clicklabel.h"

namespace {

constexpr int kClientWidth = 381;
constexpr int kClientHeight = 236;
constexpr int kMargin = 8;

// Metric-compatible stand-ins first, so the titles keep their designed width where they exist.
QFont serifFont(int pixels) {
  QFont f = qv::pixelFont(QStringLiteral("Times New Roman"), pixels);
  f.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"), QStringLiteral("Tinos"),
                 QStringLiteral("Nimbus Roman")});
  return f;
}

// A substitute font or a longer download URL can make a label wider than designed; it then
// moves left rather than being cut off at the dialog's edge.
void place(QLabel* label, int left, int top) {
  label->adjustSize();
  const int room = kClientWidth - kMargin - label->width();
  label->move(std::max(kMargin, std::min(left, room)), top);
}

}  // namespace

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
  // Fixed size with only a close box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("バージョン情報"));
  setModal(true);
  setFont(qv::designFont());
  setFixedSize(kClientWidth, kClientHeight);

  // Created first so that it is first in the tab order and has the focus when the dialog opens.
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setGeometry(272, 192, 75, 25);
  // Not a default button: Enter presses it only while it has the focus (keyPressEvent).
  Button1->setAutoDefault(false);
  Button1->setFocus();
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

  Label2 = new QLabel(QStringLiteral("Quorvel Ver 1.43"), this);
  Label2->setFont(serifFont(27));
  place(Label2, 40, 32);

  Label1 = new QLabel(QStringLiteral("for Windows95/98/Me/2000/XP"), this);
  Label1->setFont(serifFont(21));
  place(Label1, 56, 80);

  Label6 = new qv::ClickLabel(QStringLiteral("Sorvanti"), this);
  qv::styleLink(Label6, qv::makerFont(15), Qt::red);
  place(Label6, 200, 120);

  Label5 = new qv::ClickLabel(QString::fromLatin1(qv::downloadPageUrl()), this);
  QFont link = qv::designFont();
  link.setUnderline(true);
  qv::styleLink(Label5, link, Qt::blue);
  place(Label5, 136, 168);

  qv::bindHandler(Label5, &qv::ClickLabel::clicked, this, &TForm3::Label5Click);
  qv::bindHandler(Label6, &qv::ClickLabel::clicked, this, &TForm3::Label6Click);
}

TForm3::~TForm3() = default;

void TForm3::Label5Click() { qv::BrowserLauncher(qv::downloadPageUrl()); }

void TForm3::Label6Click() { qv::BrowserLauncher(qv::makerHomeUrl()); }

void TForm3::keyPressEvent(QKeyEvent* e) {
  if (!qv::handleOkOnlyDialogKey(this, Button1, e)) QDialog::keyPressEvent(e);
}
