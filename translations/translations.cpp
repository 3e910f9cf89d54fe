#include "translations/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTranslator>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

std::vector<QPointer<QTranslator>>& installed() {
  static std::vector<QPointer<QTranslator>> all;
  return all;
}

bool installTranslator(const QString& name, const QString& folder) {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(name, folder) && QCoreApplication::installTranslator(translator)) {
    installed().emplace_back(translator);
    return true;
  }
  delete translator;
  return false;
}

// The engine's texts (measure/, platform/) and the same meaning as the command line and the history
// say it, in English; the Japanese translation of a Japanese engine text is that text itself, so
// that Japanese users read what the window shows. %1, %2 are the engine text's arguments.
struct EngineText {
  const char* engine;
  const char* user;
};
const EngineText kEngineTexts[] = {
    // platform/errors.h, platform/convert.cpp
    {"ファイル %1 は開けません", QT_TRANSLATE_NOOP("EngineText", "Cannot open file %1")},
    {"ファイル %1 を作成できません", QT_TRANSLATE_NOOP("EngineText", "Cannot create file %1")},
    {"ストリームへの書き込みエラー", QT_TRANSLATE_NOOP("EngineText", "Stream write error")},
    {"'%1' は正しい浮動小数点数値ではありません",
     QT_TRANSLATE_NOOP("EngineText", "'%1' is not a valid floating point value")},
    // measure/urlpair.cpp
    {"エラー：URLを入れてください", QT_TRANSLATE_NOOP("EngineText", "Error: give a URL")},
    {"エラー：http://から始まるURLを入れてください",
     QT_TRANSLATE_NOOP("EngineText", "Error: give a URL that starts with http://")},
    {"エラー：http://かhttps://から始まるURLを入れてください",
     QT_TRANSLATE_NOOP("EngineText", "Error: give a URL that starts with http:// or https://")},
    {"エラー：URL1とURL2を同じホストにしてください。",
     QT_TRANSLATE_NOOP("EngineText", "Error: URL1 and URL2 must be on the same host.")},
    {"エラー：JPEG画像を使ってください。", QT_TRANSLATE_NOOP("EngineText", "Error: use JPEG images.")},
    // measure/historylog.cpp: why an entry of the log was skipped
    {"「URL1:,」で始まる記録ではありません",
     QT_TRANSLATE_NOOP("EngineText", "the entry does not start with \"URL1:,\"")},
    {"「,URL2:,」がありません", QT_TRANSLATE_NOOP("EngineText", "\",URL2:,\" is missing")},
    {"日時と速度の行が読めません", QT_TRANSLATE_NOOP("EngineText", "the date and speed line cannot be read")},
    {"速度の数値が読めません", QT_TRANSLATE_NOOP("EngineText", "the speed figures cannot be read")},
    {"記録の後に空行がありません", QT_TRANSLATE_NOOP("EngineText", "no blank line after the entry")},
    {"記録が途中で終わっています", QT_TRANSLATE_NOOP("EngineText", "the entry is cut off")},
    {"行が長すぎます", QT_TRANSLATE_NOOP("EngineText", "the line is too long")},
    // measure/runengine.cpp: the status line
    {"コネクト中", QT_TRANSLATE_NOOP("EngineText", "connecting")},
    {"URL %1の%2回目を測定中", QT_TRANSLATE_NOOP("EngineText", "measuring URL %1, download %2")},
    {"測定終了", QT_TRANSLATE_NOOP("EngineText", "measurement finished")},
    // measure/estimate.cpp: the tests that end a run, the marks of the verdicts
    {"受信量不足または速度不安定", QT_TRANSLATE_NOOP("EngineText", "too little received or speed unstable")},
    {"ファイルが小さすぎるか、回線が不安定です。\nＵＲＬを見直してください。",
     QT_TRANSLATE_NOOP("EngineText", "The files are too small or the line is unstable.\nCheck the URLs.")},
    {"速度不安定", QT_TRANSLATE_NOOP("EngineText", "speed unstable")},
    {"回線速度が不安定なため、正確な測定ができません。\nもう一度試してください。",
     QT_TRANSLATE_NOOP("EngineText", "The line speed is too unstable to measure.\nTry again.")},
    {"速度不安定; 最速結果に登録されません。",
     QT_TRANSLATE_NOOP("EngineText", "speed unstable; not registered as the fastest result.")},
    {"ファイル選択不正", QT_TRANSLATE_NOOP("EngineText", "wrong choice of files")},
    {"ファイルサイズの差が小さすぎます\nファイルを変更してください。",
     QT_TRANSLATE_NOOP("EngineText", "The sizes of the files differ too little\nChoose other files.")},
    {"測定中に操作をしないでください。\nもう一度測定してください。",
     QT_TRANSLATE_NOOP("EngineText", "Do not use the computer while measuring.\nMeasure again.")},
    {"測定用ファイルが小さすぎます。\n最速結果に登録されません。",
     QT_TRANSLATE_NOOP("EngineText", "The files are too small for measuring.\nNot registered as the fastest result.")},
    {"回線速度が不安定なため、正確ではありません。\n最速結果に登録されません。",
     QT_TRANSLATE_NOOP("EngineText",
                       "The line speed was unstable, the figure is not exact.\nNot registered as the "
                       "fastest result.")},
    {"一時的に回線速度が低下していたようです。\n最速結果に登録されません。",
     QT_TRANSLATE_NOOP("EngineText",
                       "The line seems to have slowed down for a while.\nNot registered as the "
                       "fastest result.")},
    {"「小さいファイル」の速度が遅すぎます。\n最高速度に達していないようです。",
     QT_TRANSLATE_NOOP("EngineText", "The small file's speed is too low.\nIt seems not to reach the full speed.")},
    // platform/httpclient.cpp, platform/httphead.cpp: the platform's English texts
    {"Empty URL", QT_TRANSLATE_NOOP("EngineText", "Empty URL")},
    {"HTTP Secure Socket is not supported", QT_TRANSLATE_NOOP("EngineText", "HTTP Secure Socket is not supported")},
    {"Unsupported URL scheme", QT_TRANSLATE_NOOP("EngineText", "Unsupported URL scheme")},
    {"Null Remote Address", QT_TRANSLATE_NOOP("EngineText", "Null Remote Address")},
    {"Invalid URL port", QT_TRANSLATE_NOOP("EngineText", "Invalid URL port")},
    {"Host Lookup Canceled", QT_TRANSLATE_NOOP("EngineText", "Host Lookup Canceled")},
    {"Connection Canceled", QT_TRANSLATE_NOOP("EngineText", "Connection Canceled")},
    {"Socket send aborted", QT_TRANSLATE_NOOP("EngineText", "Socket send aborted")},
    {"Socket readln aborted", QT_TRANSLATE_NOOP("EngineText", "Socket readln aborted")},
    {"Socket capture aborted", QT_TRANSLATE_NOOP("EngineText", "Socket capture aborted")},
    {"TLS handshake failed: %1", QT_TRANSLATE_NOOP("EngineText", "TLS handshake failed: %1")},
    {"Connection Failed", QT_TRANSLATE_NOOP("EngineText", "Connection Failed")},
    {"10054:Connection reset by peer", QT_TRANSLATE_NOOP("EngineText", "10054:Connection reset by peer")},
    {"Transfer incomplete: %1 of %2 bytes received",
     QT_TRANSLATE_NOOP("EngineText", "Transfer incomplete: %1 of %2 bytes received")},
    {"Already connected", QT_TRANSLATE_NOOP("EngineText", "Already connected")},
    {"Certificate error: %1", QT_TRANSLATE_NOOP("EngineText", "Certificate error: %1")},
    {"Connection timed out after %1 s", QT_TRANSLATE_NOOP("EngineText", "Connection timed out after %1 s")},
    {"Download timed out after %1 s", QT_TRANSLATE_NOOP("EngineText", "Download timed out after %1 s")},
    {"Response header too large", QT_TRANSLATE_NOOP("EngineText", "Response header too large")},
    {"Invalid Content-Length", QT_TRANSLATE_NOOP("EngineText", "Invalid Content-Length")},
    {"Range reply does not match the request for bytes=0-%1: %2",
     QT_TRANSLATE_NOOP("EngineText", "Range reply does not match the request for bytes=0-%1: %2")},
    {"status %1", QT_TRANSLATE_NOOP("EngineText", "status %1")},
    {"206 without Content-Range", QT_TRANSLATE_NOOP("EngineText", "206 without Content-Range")},
    {"Content-Range \"%1\" with Content-Length %2",
     QT_TRANSLATE_NOOP("EngineText", "Content-Range \"%1\" with Content-Length %2")},
    {"Content-Range \"%1\"", QT_TRANSLATE_NOOP("EngineText", "Content-Range \"%1\"")},
    {"The reply is not HTTP: it has no status line",
     QT_TRANSLATE_NOOP("EngineText", "The reply is not HTTP: it has no status line")},
    {"Too many redirects (more than %1)", QT_TRANSLATE_NOOP("EngineText", "Too many redirects (more than %1)")},
    {"Redirect from https to http refused", QT_TRANSLATE_NOOP("EngineText", "Redirect from https to http refused")},
    {"Invalid chunked encoding", QT_TRANSLATE_NOOP("EngineText", "Invalid chunked encoding")},
    {"Transfer incomplete: %1 bytes received before the last chunk",
     QT_TRANSLATE_NOOP("EngineText", "Transfer incomplete: %1 bytes received before the last chunk")},
};

// Qt texts that Qt 6.4's own Japanese lacks: the help of --help and --help-all, and the type column
// of the file dialog.
[[maybe_unused]] const char* const kQtTexts[] = {
    QT_TRANSLATE_NOOP("QCommandLineParser", "Displays help on commandline options."),
    QT_TRANSLATE_NOOP("QCommandLineParser", "Displays help including Qt specific options."),
    QT_TRANSLATE_NOOP("QAbstractFileIconProvider", "Drive"),
    QT_TRANSLATE_NOOP("QAbstractFileIconProvider", "Unknown"),
};
struct QtTextWithComment {
  const char* source;
  const char* comment;
};
[[maybe_unused]] const QtTextWithComment kQtTextsWithComment[] = {
    QT_TRANSLATE_NOOP3("QAbstractFileIconProvider", "Folder", "All other platforms"),
    QT_TRANSLATE_NOOP3("QAbstractFileIconProvider", "Shortcut", "All other platforms"),
};

struct Pattern {
  QRegularExpression engine;
  const char* user;
};

// "%1" of an engine text matches anything; the rest is literal.
const std::vector<Pattern>& patterns() {
  static const std::vector<Pattern> all = [] {
    std::vector<Pattern> out;
    static const QRegularExpression arg(u"%[1-9]"_s);
    for (const EngineText& t : kEngineTexts) {
      QString re;
      const QString engine = QString::fromUtf8(t.engine);
      qsizetype at = 0;
      for (QRegularExpressionMatchIterator it = arg.globalMatch(engine); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        re += QRegularExpression::escape(engine.mid(at, m.capturedStart() - at)) + u"(.*)"_s;
        at = m.capturedEnd();
      }
      re += QRegularExpression::escape(engine.mid(at));
      out.push_back(
          {QRegularExpression(QRegularExpression::anchoredPattern(re), QRegularExpression::DotMatchesEverythingOption),
           t.user});
    }
    return out;
  }();
  return all;
}

}  // namespace

bool japaneseWanted() {
  for (const QString& language : QLocale::system().uiLanguages()) {
    const QLocale::Language l = QLocale(language).language();
    if (l == QLocale::Japanese) return true;
    if (l == QLocale::English || l == QLocale::C) return false;
  }
  return false;
}

bool installQtJapanese() {
  const bool qt = installTranslator(u"qtbase_ja"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  // Ours after Qt's: what Qt's lacks is found first. Our programs' own contexts are no other's.
  return installTranslator(u"quorvel_ja"_s, u":/qv/i18n"_s) && qt;
}

bool installProgramLanguage() { return installProgramLanguage(japaneseWanted()); }

bool installProgramLanguage(bool japanese) {
  if (!japanese) return false;
  installQtJapanese();
  return true;
}

void removeInstalledTranslations() {
  for (const QPointer<QTranslator>& t : installed()) delete t.data();
  installed().clear();
}

QString localText(const QString& engineText) {
  if (engineText.isEmpty()) return engineText;
  const auto translated = [](const QString& text) -> std::optional<QString> {
    for (const Pattern& p : patterns()) {
      const QRegularExpressionMatch m = p.engine.match(text);
      if (!m.hasMatch()) continue;
      QString out = QCoreApplication::translate("EngineText", p.user);
      // An argument may be an engine text itself (the reason of a range mismatch).
      for (int i = 1; i <= m.lastCapturedIndex(); ++i) out = out.arg(localText(m.captured(i)));
      return out;
    }
    return std::nullopt;
  };
  if (const auto out = translated(engineText)) return *out;
  // With the full stop the error display adds. The window's own Japanese keeps it as the window
  // shows it; an English text put into Japanese takes the Japanese one.
  if (engineText.endsWith(u'.')) {
    if (const auto out = translated(engineText.chopped(1))) {
      const auto japanese = [](const QString& t) { return !t.isEmpty() && t.back().unicode() >= 0x3000; };
      return *out + (japanese(*out) && !japanese(engineText.chopped(1)) ? u'。' : u'.');
    }
  }
  return engineText;
}

}  // namespace qv
