/*
 * Builds the modal how-to dialog: a fixed-size window with a read-only, always-scrolled plain-text
 * memo filled once from the embedded UTF-16 text, and one OK button that accepts the dialog. The
 * constructor does all the setup. After that, keyPressEvent offers each key first to
 * qv::handleOkOnlyDialogKey together with the OK button. It falls back to QDialog's own handling
 * only when that helper returns false.
 */
#include "window/howtodialog.h"
#include "gui/designer.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {

// Hand-broken to the memo's width; a continued step or note starts with U+3000 and a blank.
constexpr char16_t kHowTo[] =
    u"Quorvel の使い方\n"
    u"\n"
    u"-------------------------------------------\n"
    u"簡易測定\n"
    u"\n"
    u"1. 「簡易測定」メニューから、お使いの回線\n"
    u"　 速度に合った項目を選んでください。\n"
    u"2. インターネットに接続した状態で\n"
    u"　 「測定開始」ボタンを押してください。\n"
    u"これだけです。\n"
    u"* 10Mbps以上の回線では、簡易測定では正確\n"
    u"　 に測定できない場合があります。次の\n"
    u"　 「より正確な測定」の方法で、できるだけ\n"
    u"　 大きなJPEGファイルを用意し、ご自分の\n"
    u"　 Webスペースで測定してください。\n"
    u"\n"
    u"-------------------------------------------\n"
    u"より正確な測定\n"
    u"\n"
    u"1. プロバイダのWebサーバーに、大きな画像\n"
    u"　 と、それより小さな画像を置きます。\n"
    u"2. それぞれのURLを「URL1」と「URL2」の\n"
    u"　 欄に入力します。\n"
    u"3. インターネットに接続した状態で\n"
    u"　 「測定開始」ボタンを押してください。\n"
    u"4. これらのURLを残しておくには、「簡易\n"
    u"　 測定」メニューの「URL保存」を使います。\n"
    u"Webサーバーが測定するパソコンに近いほど、\n"
    u"より正確に測定できます。\n"
    u"\n"
    u"-------------------------------------------\n"
    u"データベースへの登録方法\n"
    u"\n"
    u"1. 測定が終わったら「登録」ボタンを押して\n"
    u"　 ください。\n"
    u"2. 必要な項目を入力し、インターネットに\n"
    u"　 接続した状態で「登録」ボタンを押して\n"
    u"　 ください。\n"
    u"* 登録は1日に2回までです。最速の結果が\n"
    u"　 出てから登録してください。\n"
    u"* 項目に抜けや誤りがあると登録されません。\n"
    u"* 登録にはWebブラウザ(以下ブラウザ)が\n"
    u"　 必要です。登録に成功するとブラウザが\n"
    u"　 開き、「登録されました」と表示されます。\n"
    u"* 削除キーの入力は任意ですが、入力しない\n"
    u"　 と後で登録を削除できません。\n"
    u"\n"
    u"-------------------------------------------\n"
    u"測定結果の記録\n"
    u"\n"
    u"* 測定結果はすべて「resultlog.txt」に記録\n"
    u"　 されます。テキストエディタで開いて\n"
    u"　 ご覧ください。\n"
    u"\n"
    u"-------------------------------------------\n"
    u"Webに登録されている結果の閲覧・検索\n"
    u"\n"
    u"* 「Web」メニューから、これまでに登録した\n"
    u"　 ご自分の結果を閲覧したり、ほかの方が\n"
    u"　 登録した結果を検索したりできます。\n"
    u"\n"
    u"-------------------------------------------\n"
    u"ご注意\n"
    u"\n"
    u"1. ご使用の際はインターネットに接続して\n"
    u"　 ください。\n"
    u"2. 正しい結果を得るため、測定中は何も\n"
    u"　 操作せず、ほかのアプリケーションの\n"
    u"　 実行もお控えください。\n"
    u"3. サーバーのポートは80番に固定されて\n"
    u"　 いるため、ほかのポートを使うサーバー\n"
    u"　 には接続できません。また、ファイア\n"
    u"　 ウォールの内側などでプロキシサーバー\n"
    u"　 経由でしかHTTPを使えない環境では\n"
    u"　 ご使用になれません。\n"
    u"4. 本プログラムの使用により生じたいかなる\n"
    u"　 損害についても、作者および配布者は\n"
    u"　 一切の責任を負いません。十分ご注意の\n"
    u"　 うえ、自己責任でご使用ください。\n"
    u"\n"
    u"-------------------------------------------";

}  // namespace

TForm4::TForm4(QWidget* parent) : QDialog(parent) {
  // CustomizeWindowHint turns off Qt's default decorations, so only the hints listed here apply: a
  // title bar and a close box, with no minimize or maximize buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("使い方"));
  setModal(true);
  setFont(qv::designFont());
  // The fixed size frames the hand-placed children: the memo ends at x 321 and y 313, and the
  // button at x 315 and y 345. No layout is involved and the dialog cannot be resized.
  setFixedSize(331, 358);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setGeometry(8, 8, 313, 305);
  // fromUtf16 reads the null-terminated array. The text carries its own line breaks, so horizontal
  // scrolling is off and any overflowing line wraps at the memo's width.
  Memo1->setPlainText(QString::fromUtf16(kHowTo));
  Memo1->setReadOnly(true);
  // Read-only but still walked with the keyboard, as the memo has the focus when the dialog opens.
  Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The memo takes the focus at construction, so the arrow and page keys scroll the text as soon
  // as the dialog opens.
  Memo1->setFocus();

  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setGeometry(240, 320, 75, 25);
  // Not a default button: Enter in the memo must not close the dialog.
  Button1->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

TForm4::~TForm4() = default;

void TForm4::keyPressEvent(QKeyEvent* e) {
  // When the helper returns false, the key goes on to QDialog, which still turns Escape into
  // reject.
  if (!qv::handleOkOnlyDialogKey(this, Button1, e)) QDialog::keyPressEvent(e);
}
