// The engine's texts as the command line and the history say them: English under an English
// locale, and under a Japanese one the window's own Japanese unchanged, the platform's English
// translated. Built from the engine's own functions, so a changed engine text shows here.
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "measure/estimate.h"
#include "measure/urlpair.h"
#include "platform/errors.h"
#include "translations/translations.h"

using namespace Qt::StringLiterals;

namespace qv {
namespace {

struct Row {
  const char* name;
  QString engine;
  QString english;
  QString japanese;  // empty: the engine's text itself
};

std::vector<Row> rows() {
  const auto pair = [](const QString& a, const QString& b) {
    return checkUrlPairRules(a, b, UrlRules::CommandLine).status;
  };
  return {
      {"FileOpen", errorDisplayText(fileOpenError(u"/x/log.txt"_s).message()), u"Cannot open file /x/log.txt."_s, {}},
      {"FileCreate", fileCreateError(u"a b.csv"_s).message(), u"Cannot create file a b.csv"_s, {}},
      {"StreamWrite", errorDisplayText(streamWriteError().message()), u"Stream write error."_s, {}},
      {"PairEmpty", pair({}, u"http://a/b"_s), u"Error: give a URL"_s, {}},
      {"PairNotHttp",
       pair(u"ftp://a/b"_s, u"ftp://a/c"_s),
       u"Error: give a URL that starts with http:// or https://"_s,
       {}},
      {"PairHosts", pair(u"http://a/b"_s, u"http://c/d"_s), u"Error: URL1 and URL2 must be on the same host."_s, {}},
      {"TooLittleStatus", tooLittleReceived().status, u"too little received or speed unstable"_s, {}},
      {"TooLittleMessage",
       tooLittleReceived().message,
       u"The files are too small or the line is unstable.\nCheck the URLs."_s,
       {}},
      {"ConnectionFailed", u"Connection Failed."_s, u"Connection Failed."_s, u"接続できませんでした。"_s},
      {"Transfer", u"Transfer incomplete: 5 of 10 bytes received"_s, u"Transfer incomplete: 5 of 10 bytes received"_s,
       u"転送が途中で終わりました: 10 バイト中 5 バイトを受信"_s},
      {"RangeNested", u"Range reply does not match the request for bytes=0-9: status 200"_s,
       u"Range reply does not match the request for bytes=0-9: status 200"_s,
       u"範囲要求 bytes=0-9 に合わない応答です: ステータス 200"_s},
      {"Unknown", u"HTTP/1.0 404 Not Found"_s, u"HTTP/1.0 404 Not Found"_s, u"HTTP/1.0 404 Not Found"_s},
  };
}

class LocalText : public ::testing::TestWithParam<Row> {
 protected:
  ~LocalText() override { removeInstalledTranslations(); }
};

TEST_P(LocalText, EnglishOrTheWindowsJapanese) {
  const Row& row = GetParam();
  EXPECT_EQ(localText(row.engine), row.english);
  ASSERT_TRUE(installProgramLanguage(true));
  EXPECT_EQ(localText(row.engine), row.japanese.isEmpty() ? row.engine : row.japanese);
}

INSTANTIATE_TEST_SUITE_P(Texts, LocalText, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qv
