// The real quorvel-cli under a Japanese and an English locale: one language throughout, its own
// texts, the engine's and Qt's alike. Names, options, formats and units are data and stay.
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "tests/cli/cli_process.h"

using namespace Qt::StringLiterals;

namespace {

const QRegularExpression kJapanese(u"[\\x{3040}-\\x{30FF}\\x{4E00}-\\x{9FFF}]"_s);

// What may stay ASCII in a Japanese text: URLs, paths, options, placeholders, names, formats and units.
QString withoutData(QString text) {
  static const QRegularExpression data(
      u"https?://\\S*|\\b\\d\\w*|[\\w.-]*/[\\w./"
      u"-]+|'[^']*'|(?<![\\w-])-{1,2}[A-Za-z][\\w-]*|\\b[A-Z][A-Z0-9_-]+\\b|\\b\\w+_\\w+\\b|\\w+\\.(txt|jpg)|"
      "\\b(quorvel-cli|quorvel|measure|history|serve|http|https|text|json|csv|openmetrics|Prometheus|Shift-JIS|"
      "Ctrl-C|ms|kbps|Mbps|GiB|MiB|byte/s|textfile "
      "collector|Qt|command|accepted|ended|marked|refused|error|interrupted|"
      "stopped|timeout|target|upload|url|url1|url2|put|post)\\b"_s);
  return text.remove(data);
}

struct Case {
  const char* name;
  QStringList args;  // "%1" stands for a URL that refuses connections
  int exitCode;
  const char* english;
  const char* japanese;
};

class CliLanguage : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

TEST_P(CliLanguage, OneLanguageThroughout) {
  const auto& [c, japanese] = GetParam();
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const QString nowhere = u"http://127.0.0.1:%1"_s.arg(probe.serverPort());
  probe.close();
  QStringList args;
  for (const QString& a : c.args) args << QString(a).replace(u"%1"_s, nowhere);
  const auto r = qvtest::runCli(args, {}, [&](QProcess& p) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) env.remove(QString::fromLatin1(name));
    // ja_JP.UTF-8 need not be generated on the machine: Qt reads the variable.
    if (japanese) env.insert(u"LANG"_s, u"ja_JP.UTF-8"_s);
    else env.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    p.setProcessEnvironment(env);
  });
  EXPECT_EQ(r.exitCode, c.exitCode);
  const QString all = QString::fromUtf8(r.out + r.err);
  EXPECT_TRUE(all.contains(QString::fromUtf8(japanese ? c.japanese : c.english))) << all.toStdString();
  if (japanese) {
    // The system's reason is the C library's, in the languages it has here: not ours to translate.
    const QString rest = withoutData(all).remove(QString::fromLocal8Bit(std::strerror(ENOENT)));
    const QRegularExpressionMatch word = QRegularExpression(u"[A-Za-z]{2,}"_s).match(rest);
    EXPECT_FALSE(word.hasMatch()) << word.captured().toStdString() << " in:\n" << all.toStdString();
  } else {
    EXPECT_FALSE(all.contains(kJapanese)) << all.toStdString();
  }
}

const Case kCases[] = {
    {"UsageError",
     {u"measure"_s, u"--no-capacity"_s, u"--format"_s, u"x"_s, u"http://a/"_s},
     1,
     "quorvel-cli: unknown format 'x'",
     "quorvel-cli: 'x' という出力形式はありません"},
    {"UnknownOption",
     {u"measure"_s, u"--no-capacity"_s, u"--bogus"_s},
     1,
     "Unknown option 'bogus'.",
     "'bogus' は未知のオプションです。"},
    {"ConnectionRefused",
     {u"measure"_s, u"--no-capacity"_s, u"--rounds=1"_s, u"%1/a.jpg"_s, u"%1/b.jpg"_s},
     1,
     "Connection Failed.",
     "接続できませんでした"},
    {"Help", {u"--help"_s}, 0, "Usage: quorvel-cli", "使い方: quorvel-cli"},
    {"MeasureHelp",
     {u"measure"_s, u"--no-capacity"_s, u"--help"_s},
     0,
     "Usage: quorvel-cli measure",
     "使い方: quorvel-cli measure"},
    {"ServeHelp", {u"serve"_s, u"--help"_s}, 0, "Usage: quorvel-cli serve", "使い方: quorvel-cli serve"},
    {"HistoryOfAMissingLog",
     {u"history"_s, u"/nonexistent/resultlog.txt"_s},
     1,
     "quorvel-cli: cannot open /nonexistent/resultlog.txt: No such file or directory",
     "quorvel-cli: /nonexistent/resultlog.txt を開けません: "},
};

INSTANTIATE_TEST_SUITE_P(Locales, CliLanguage, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_ja_JP" : "_C");
                         });

}  // namespace
