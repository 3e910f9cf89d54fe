// Languages: quorvel-history's window in Japanese and in English, never a mix; Qt's own Japanese
// in the file dialog and in a line edit's context menu, as the windows load it. The expected Qt
// texts are read from Qt's own translation file, not written down here.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include "history/window/historywindow.h"
#include "history/window/savedialog.h"
#include "measure/resultlog.h"
#include "tests/support/workdir.h"
#include "translations/translations.h"

using namespace Qt::StringLiterals;

namespace qv {
namespace {

const QRegularExpression kJapanese(u"[\\x{3040}-\\x{30FF}\\x{4E00}-\\x{9FFF}]"_s);
// A word of two or more ASCII letters: what a Japanese text must not hold besides names and units.
const QRegularExpression kEnglishWord(u"[A-Za-z]{2,}"_s);

QString qtJapanese(const char* context, const char* source) {
  QTranslator qt;
  if (!qt.load(u"qtbase_ja"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return {};
  return qt.translate(context, source);
}

class Languages : public ::testing::TestWithParam<bool> {
 protected:
  ~Languages() override { removeInstalledTranslations(); }
  qvtest::WorkDir dir;
};

// The window's own texts as a user reads them: the menu, its items, the status, the summary.
TEST_P(Languages, TheHistoryWindowSpeaksOneLanguage) {
  const bool japanese = GetParam();
  installProgramLanguage(japanese);
  ASSERT_TRUE(appendResultLog(dir.path(), {u"http://a.example/big.jpg"_s, u"http://a.example/s.jpg"_s,
                                           u"2026/10/01(月) 12:00:00"_s, u"2048.0"_s, u"2.000"_s})
                  .written);
  HistoryWindow w(dir.file(u"resultlog.txt"_s));
  QStringList texts{w.fileMenu->title(), w.status->text()};
  for (QAction* a : w.fileMenu->actions())
    if (!a->isSeparator()) texts << a->text();
  texts << w.summaryRows();
  if (japanese) {
    EXPECT_EQ(w.fileMenu->title(), u"ファイル(&F)"_s);
    EXPECT_EQ(w.exportCsv->text(), u"CSV形式で書き出し(&C)..."_s);
    EXPECT_EQ(w.status->text(), u"1 件の記録"_s);
  } else {
    EXPECT_EQ(w.fileMenu->title(), u"&File"_s);
    EXPECT_EQ(w.exportCsv->text(), u"Export as &CSV..."_s);
    EXPECT_EQ(w.status->text(), u"1 entries"_s);
  }
  for (QString text : texts) {
    if (japanese) {
      // Names and units of the data stay: host names, CSV, JSON, Mbps.
      text.remove(QRegularExpression(u"a\\.example|CSV|JSON|Mbps|&[A-Z]"_s));
      EXPECT_FALSE(text.contains(kEnglishWord)) << text.toStdString();
    } else {
      EXPECT_FALSE(text.contains(kJapanese)) << text.toStdString();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Locale, Languages, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Japanese" : "English"; });

// The export dialog is Qt's own (no desktop's native one here): its buttons come from qtbase_ja.
TEST(QtJapanese, TheHistorysExportDialogHasJapaneseButtons) {
  ASSERT_TRUE(installProgramLanguage(true));
  const QString save = qtJapanese("QFileDialog", "&Save");
  const QString cancel = qtJapanese("QPlatformTheme", "Cancel");
  ASSERT_FALSE(save.isEmpty());
  ASSERT_NE(save, u"&Save"_s);
  QStringList buttons;
  QString folderType;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }, 10000));
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) buttons << b->text();
    folderType = QFileIconProvider().type(QFileInfo(QDir::tempPath()));
    dialog->reject();
  });
  qvtest::WorkDir dir;
  chooseSaveFile(nullptr, u"CSV形式で書き出し"_s, dir.file(u"resultlog.csv"_s), u"CSV (*.csv)"_s);
  removeInstalledTranslations();
  EXPECT_TRUE(buttons.contains(save)) << buttons.join(u", "_s).toStdString();
  EXPECT_EQ(folderType, u"フォルダ"_s);  // the dialog's type column, which Qt's own Japanese lacks
  EXPECT_TRUE(buttons.contains(cancel)) << buttons.join(u", "_s).toStdString();
}

// The main window loads Qt's Japanese whatever the locale: a line edit's context menu, opened as a
// right click opens it, offers Japanese.
TEST(QtJapanese, ALineEditsContextMenuIsJapanese) {
  ASSERT_TRUE(installQtJapanese());
  const QString undo = qtJapanese("QLineEdit", "&Undo");
  const QString paste = qtJapanese("QLineEdit", "&Paste");
  ASSERT_NE(undo, u"&Undo"_s);
  QLineEdit edit(u"http://example.jp/a.jpg"_s);
  edit.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
  // The menu pops up without a loop of its own.
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), edit.mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(&edit, &event);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  QStringList items;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) items << a->text().section(u'\t', 0, 0);
  menu->close();
  removeInstalledTranslations();
  EXPECT_TRUE(items.contains(undo)) << items.join(u", "_s).toStdString();
  EXPECT_TRUE(items.contains(paste)) << items.join(u", "_s).toStdString();
  for (const QString& item : items) EXPECT_FALSE(item.contains(kEnglishWord)) << item.toStdString();
}

}  // namespace
}  // namespace qv
