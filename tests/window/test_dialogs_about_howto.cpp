/*
 * Tests the about dialog TForm3 and the how-to dialog TForm4 by constructing them directly and
 * inspecting their child widgets. Both have a fixed size, since their minimum and maximum sizes
 * are equal. Link labels on the about dialog open pages through the launcher, so
 * qv::LaunchRecorder and qv::MessageRecorder capture the launches and any error. Keys are sent to
 * whichever widget holds the focus, as a user's keys would be. The how-to text is parsed line by
 * line to check its section layout and that it fits the memo without wrapping.
 */
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/messages.h"
#include "web/browserlauncher.h"
#include "web/pages.h"
#include "window/aboutdialog.h"
#include "window/clicklabel.h"
#include "window/howtodialog.h"

namespace {

TEST(AboutDialog, CaptionSizeAndTexts) {
  TForm3 form;
  EXPECT_EQ(form.windowTitle(), u"バージョン情報");
  EXPECT_EQ(form.minimumSize(), QSize(381, 236));
  EXPECT_EQ(form.maximumSize(), QSize(381, 236));
  EXPECT_FALSE(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  // A blank and no full stop after "Ver", unlike the main window's caption.
  EXPECT_EQ(form.Label2->text(), u"Quorvel Ver 1.43");
  EXPECT_EQ(form.Label2->font().family(), u"Times New Roman");
  EXPECT_EQ(form.Label2->font().pixelSize(), 27);
  EXPECT_EQ(form.Label1->text(), u"for Windows95/98/Me/2000/XP");
  EXPECT_EQ(form.Label1->font().pixelSize(), 21);
  EXPECT_EQ(form.Label6->text(), u"Sorvanti");
  EXPECT_TRUE(form.Label6->font().bold() && form.Label6->font().italic());
  EXPECT_EQ(form.Label6->font().family(), u"ＭＳ Ｐ明朝");
  EXPECT_EQ(form.Label6->palette().color(QPalette::WindowText), QColor(Qt::red));
  // The link text is the download page URL itself.
  EXPECT_EQ(form.Label5->text(), QString::fromLatin1(qv::downloadPageUrl()));
  EXPECT_TRUE(form.Label5->font().underline());
  EXPECT_EQ(form.Label5->palette().color(QPalette::WindowText), QColor(Qt::blue));
  for (QLabel* link : {static_cast<QLabel*>(form.Label5), static_cast<QLabel*>(form.Label6)})
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(form.Label2->pos(), QPoint(40, 32));
  EXPECT_EQ(form.Label6->pos(), QPoint(200, 120));
  // Wider stand-in fonts or a long URL move a label left instead of cutting it off.
  const std::pair<QLabel*, QPoint> designed[] = {
      {form.Label2, {40, 32}}, {form.Label1, {56, 80}}, {form.Label6, {200, 120}}, {form.Label5, {136, 168}}};
  for (const auto& [label, pos] : designed) {
    EXPECT_TRUE(QRect(0, 0, 381, 236).contains(label->geometry())) << label->text().toStdString();
    EXPECT_EQ(label->y(), pos.y());
    EXPECT_LE(label->x(), pos.x());
  }
  EXPECT_EQ(form.Button1->geometry(), QRect(272, 192, 75, 25));
  EXPECT_EQ(form.Button1->text(), u"OK");
  EXPECT_EQ(form.font().family(), u"ＭＳ Ｐゴシック");
  EXPECT_EQ(form.font().pixelSize(), 12);
}

TEST(AboutDialog, LinksOpenTheirPagesWhileTheDialogStaysUp) {
  qv::MessageRecorder messages;
  qv::LaunchRecorder browser;
  TForm3 form;
  form.show();
  QTest::mouseClick(form.Label5, Qt::LeftButton);
  QTest::mouseClick(form.Label6, Qt::LeftButton);
  ASSERT_EQ(browser.launches.size(), 2u);
  EXPECT_EQ(browser.launches[0].url, qv::downloadPageUrl());
  EXPECT_EQ(browser.launches[1].url, qv::makerHomeUrl()) << "the folder, without index.htm";
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(messages.entries.empty());
}

TEST(AboutDialog, BrowserFailureShowsItsMessageOverTheDialog) {
  qv::MessageRecorder messages;
  qv::LaunchRecorder browser;
  browser.failure = qv::PlatformError(qv::asSaid(QStringLiteral("起動できません")), QStringLiteral("EBrowserError"));
  TForm3 form;
  form.show();
  bool shownOverDialog = false;
  // onShow runs when the message is shown, so it records whether the dialog was still visible at
  // that moment.
  messages.onShow = [&](const auto&) { shownOverDialog = form.isVisible(); };
  QTest::mouseClick(form.Label6, Qt::LeftButton);
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].text, u"EBrowserError 起動できません");
  EXPECT_TRUE(shownOverDialog);
  EXPECT_TRUE(form.isVisible());
}

// Keys reach a dialog through the widget that has the focus.
template <typename Form>
void press(Form& form, Qt::Key key) {
  // Falls back to the form itself when nothing has the focus.
  QWidget* target = form.focusWidget() ? form.focusWidget() : &form;
  QTest::keyClick(target, key);
}

TEST(AboutDialog, EscapeKeepsItOpenEnterOnTheFocusedButtonClosesWithOk) {
  TForm3 form;
  form.show();
  ASSERT_EQ(form.focusWidget(), form.Button1);
  // Escape does not reject this dialog; only the OK button closes it.
  press(form, Qt::Key_Escape);
  EXPECT_TRUE(form.isVisible());
  press(form, Qt::Key_Return);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST(AboutDialog, ShownModallyOkEndsWithAccepted) {
  TForm3 form;
  // singleShot(0) queues the click, so it runs inside exec()'s event loop and ends it.
  QTimer::singleShot(0, &form, [&] { QTest::mouseClick(form.Button1, Qt::LeftButton); });
  EXPECT_EQ(form.exec(), QDialog::Accepted);
  EXPECT_TRUE(form.isModal());
}

TEST(HowToDialog, CaptionSizeAndMemo) {
  TForm4 form;
  EXPECT_EQ(form.windowTitle(), u"使い方");
  EXPECT_EQ(form.minimumSize(), QSize(331, 358));
  EXPECT_EQ(form.maximumSize(), QSize(331, 358));
  EXPECT_EQ(form.Memo1->geometry(), QRect(8, 8, 313, 305));
  EXPECT_EQ(form.Button1->geometry(), QRect(240, 320, 75, 25));
  EXPECT_TRUE(form.Memo1->isReadOnly());
  EXPECT_EQ(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST(HowToDialog, TextLayout) {
  TForm4 form;
  // Lines are split on newlines only, so the checks below see the text as written, not as wrapped.
  const QStringList lines = form.Memo1->toPlainText().split(u'\n');
  const QString sep(43, u'-');
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(lines[0], u"Quorvel の使い方");
  EXPECT_EQ(lines[1], u"");
  EXPECT_EQ(lines[2], sep);
  EXPECT_EQ(lines.back(), sep);

  // After each separator but the last: heading, empty line, body, empty line, separator.
  QStringList headings;
  qsizetype i = 2;
  // Each pass starts on a separator; the loop stops at the last line, which is the closing
  // separator.
  while (i + 1 < lines.size()) {
    ASSERT_EQ(lines[i], sep) << i;
    headings << lines[i + 1];
    ASSERT_EQ(lines[i + 2], u"") << i;
    // indexOf returns -1 when no separator follows, which the next assertion rejects.
    qsizetype end = lines.indexOf(sep, i + 1);
    // The separator, heading and empty line take i to i+2. A body of at least one line, plus the
    // empty line before the next separator, puts that separator beyond i+4.
    ASSERT_GT(end, i + 4) << "a body of at least one line";
    ASSERT_EQ(lines[end - 1], u"") << end;
    int step = 0;
    bool inItem = false;
    // Numbered steps must count 1, 2, 3 in order. A line starting with an ideographic space and a
    // blank continues the preceding step or "* " note, and any other line ends the item.
    for (qsizetype k = i + 3; k < end - 1; ++k) {
      const QString& l = lines[k];
      ASSERT_FALSE(l.isEmpty()) << k;
      if (l.startsWith(QStringLiteral("\u3000 "))) {
        EXPECT_TRUE(inItem) << "continuation without a step or note: " << l.toStdString();
      } else if (l.size() > 3 && l[0].isDigit() && l.mid(1, 2) == u". ") {
        EXPECT_EQ(l[0].digitValue(), ++step) << l.toStdString();
        inItem = true;
      } else {
        inItem = l.startsWith(u"* ");
      }
    }
    i = end;
  }
  EXPECT_EQ(headings, (QStringList{u"簡易測定"_qs, u"より正確な測定"_qs, u"データベースへの登録方法"_qs,
                                   u"測定結果の記録"_qs, u"Webに登録されている結果の閲覧・検索"_qs, u"ご注意"_qs}));
  const QString text = form.Memo1->toPlainText();
  for (const char16_t* term :
       {u"「測定開始」", u"これだけです。", u"「URL保存」", u"「登録されました」", u"resultlog.txt"})
    EXPECT_TRUE(text.contains(QStringView(term))) << QString::fromUtf16(term).toStdString();
}

TEST(HowToDialog, LinesAreBrokenByHandToFitTheMemo) {
  TForm4 form;
  form.show();
  const QFontMetrics fm(form.Memo1->font());
  // Usable width is the viewport less the document margin on both sides; every line must fit in
  // it, so none wraps.
  const int room = form.Memo1->viewport()->width() - 2 * int(form.Memo1->document()->documentMargin());
  for (const QString& line : form.Memo1->toPlainText().split(u'\n'))
    EXPECT_LE(fm.horizontalAdvance(line), room) << line.toStdString();
  EXPECT_GT(form.Memo1->verticalScrollBar()->maximum(), 0) << "the text scrolls";
}

TEST(HowToDialog, MemoHasTheFocusTypingChangesNothingEscapeAndEnterKeepItOpen) {
  TForm4 form;
  form.show();
  ASSERT_EQ(form.focusWidget(), form.Memo1);
  const QString before = form.Memo1->toPlainText();
  // The memo is read-only, so typed text, Delete and Return change nothing, and neither Return nor
  // Escape closes the dialog while the memo has the focus.
  QTest::keyClicks(form.Memo1, QStringLiteral("abc"));
  QTest::keyClick(form.Memo1, Qt::Key_Delete);
  QTest::keyClick(form.Memo1, Qt::Key_Return);
  QTest::keyClick(form.Memo1, Qt::Key_Escape);
  EXPECT_EQ(form.Memo1->toPlainText(), before);
  EXPECT_TRUE(form.isVisible());
  // Tabbed to, the button takes Enter.
  form.Button1->setFocus();
  QTest::keyClick(form.Button1, Qt::Key_Return);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST(HowToDialog, ScrollPositionSurvivesHiding) {
  TForm4 form;
  form.show();
  QScrollBar* bar = form.Memo1->verticalScrollBar();
  // Scroll to the end; hiding and showing must not reset the position.
  bar->setValue(bar->maximum());
  const int scrolled = bar->value();
  ASSERT_GT(scrolled, 0);
  form.hide();
  form.show();
  EXPECT_EQ(bar->value(), scrolled);
}

TEST(HowToDialog, CloseBoxStillCloses) {
  TForm4 form;
  form.show();
  // close() returns true once the dialog has closed, so nothing vetoes the close box.
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.isVisible());
}

}  // namespace
