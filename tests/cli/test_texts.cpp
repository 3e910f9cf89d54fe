// Every text of the engine, the stored state and the platform, said in both languages of the
// command line and the history: each code has a text, English carries no Japanese, Japanese no
// English words once the data is taken out, and the window's Japanese is what Japanese users read.
#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "measure/estimate.h"
#include "measure/urlpair.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "translations/translations.h"

using namespace Qt::StringLiterals;

namespace qv {
namespace {

bool hasJapanese(const QString& s) {
  return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() >= 0x3000; });
}

QSet<QString> placeholders(const QString& s) {
  QSet<QString> out;
  static const QRegularExpression re(u"%[1-9]"_s);
  for (auto it = re.globalMatch(s); it.hasNext();) out.insert(it.next().captured());
  return out;
}

// The same text with every argument empty: what is left is the text's own words.
Text withoutData(TextCode code) {
  Text t(code);
  for (int i = 0; i < 9; ++i) t.arg(QString());
  return t;
}

// Names the texts quote as they are: protocols, headers, formats and the log's own markers.
QString withoutTerms(QString s) {
  static const QRegularExpression terms(
      u"https?(://)?|HTTPS?|TLS|URL[12]?|JPEG|JSON|Content-(Range|Length)|bytes=0-|chunked"_s);
  return s.remove(terms);
}

class Texts : public ::testing::Test {
 protected:
  ~Texts() override { removeInstalledTranslations(); }
};

TEST_F(Texts, EveryCodeSaidInBothLanguages) {
  const int count = static_cast<int>(TextCode::Count);
  std::vector<QString> english(count);
  for (int i = 1; i < count; ++i) {
    const auto code = static_cast<TextCode>(i);
    const TextRow* row = textRow(code);
    ASSERT_NE(row, nullptr) << "code " << i << " has no text";
    const QString window = QString::fromUtf8(row->window);
    EXPECT_EQ(placeholders(window), placeholders(QString::fromUtf8(row->english))) << row->english;
    english[i] = userText(withoutData(code));
    EXPECT_FALSE(hasJapanese(english[i])) << "code " << i << ": " << english[i].toStdString();
  }
  ASSERT_TRUE(installProgramLanguage(true));
  static const QRegularExpression word(u"[A-Za-z]{2,}"_s);
  for (int i = 1; i < count; ++i) {
    const auto code = static_cast<TextCode>(i);
    const TextRow* row = textRow(code);
    const QString japanese = userText(withoutData(code));
    EXPECT_FALSE(word.match(withoutTerms(japanese)).hasMatch()) << "code " << i << ": " << japanese.toStdString();
    // Unless the text is all data or quoted names, it is translated.
    if (!withoutTerms(english[i]).contains(word)) continue;
    EXPECT_NE(japanese, english[i]) << "code " << i << " untranslated";
    const QString window = QString::fromUtf8(row->window);
    if (hasJapanese(window)) {
      EXPECT_EQ(japanese, withoutData(code).window()) << "code " << i;
    }
    EXPECT_EQ(placeholders(QCoreApplication::translate(kTextContext, row->english)),
              placeholders(QString::fromUtf8(row->english)))
        << row->english;
  }
}

struct Row {
  const char* name;
  Text text;
  QString english;
  QString japanese;  // empty: the window's text
};

std::vector<Row> rows() {
  const auto pair = [](const QString& a, const QString& b) {
    return checkUrlPairRules(a, b, UrlRules::CommandLine).status;
  };
  return {
      {"FileOpen", fileOpenError(u"/x/log.txt"_s).text(), u"Cannot open file /x/log.txt."_s, {}},
      {"StreamWrite", streamWriteError().text(), u"Stream write error."_s, {}},
      {"PairEmpty", pair({}, u"http://a/b"_s), u"Error: give a URL."_s, u"エラー：URLを入れてください."_s},
      {"PairHosts", pair(u"http://a/b"_s, u"http://c/d"_s), u"Error: URL1 and URL2 must be on the same host."_s,
       u"エラー：URL1とURL2を同じホストにしてください。"_s},
      {"TooLittleMessage", tooLittleReceived().message,
       u"The files are too small or the line is unstable.\nCheck the URLs."_s,
       u"ファイルが小さすぎるか、回線が不安定です。\nＵＲＬを見直してください。"_s},
      {"ConnectionFailed", TextCode::ConnectionFailed, u"Connection Failed."_s, u"接続できませんでした。"_s},
      {"Transfer", Text(TextCode::TransferIncomplete).arg(5).arg(10), u"Transfer incomplete: 5 of 10 bytes received."_s,
       u"転送が途中で終わりました: 10 バイト中 5 バイトを受信。"_s},
      {"RangeNested", Text(TextCode::RangeMismatch).arg(9).arg(Text(TextCode::RangeStatus).arg(200)),
       u"Range reply does not match the request for bytes=0-9: status 200."_s,
       u"範囲要求 bytes=0-9 に合わない応答です: ステータス 200。"_s},
      // Data is never read as a placeholder, nor translated.
      {"DataKept", Text(TextCode::FileCreate).arg(u"%2 %1.txt"_s), u"Cannot create file %2 %1.txt."_s, {}},
      {"ServerWords", asSaid(u"HTTP/1.0 404 Not Found"_s), u"HTTP/1.0 404 Not Found."_s, u"HTTP/1.0 404 Not Found."_s},
  };
}

class ErrorTexts : public ::testing::TestWithParam<Row> {
 protected:
  ~ErrorTexts() override { removeInstalledTranslations(); }
};

// As an error line of quorvel-cli prints them: with the full stop of the error display.
TEST_P(ErrorTexts, EnglishOrTheWindowsJapanese) {
  const Row& row = GetParam();
  EXPECT_EQ(userErrorText(row.text), row.english);
  ASSERT_TRUE(installProgramLanguage(true));
  EXPECT_EQ(userErrorText(row.text), row.japanese.isEmpty() ? errorDisplayText(row.text.window()) : row.japanese);
}

INSTANTIATE_TEST_SUITE_P(Texts, ErrorTexts, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qv
