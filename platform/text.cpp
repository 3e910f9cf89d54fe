/*
 * Maps each TextCode to its window text and English source, and turns a Text (a code plus its
 * arguments) into a string for either reader. kRows holds the rows, rowsByCode() indexes them once
 * by code, and textRow() looks one up. window() and userText() both fill the row's pattern through
 * substitute(), and they render a nested Text argument the same way as the text around it.
 * userErrorText() adds the closing full stop to userText(). operator== compares code and arguments
 * structurally, and it compares nested texts recursively.
 */
#include "platform/text.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// Each code's window text and the English source the translations start from. The Japanese of an
// English source whose window text is Japanese is that window text itself, so that a Japanese user
// of the command line reads what the window shows.
const TextRow kRows[] = {
    {TextCode::FileOpen, "ファイル %1 は開けません", QT_TRANSLATE_NOOP("EngineText", "Cannot open file %1")},
    {TextCode::FileCreate, "ファイル %1 を作成できません", QT_TRANSLATE_NOOP("EngineText", "Cannot create file %1")},
    {TextCode::StreamWrite, "ストリームへの書き込みエラー", QT_TRANSLATE_NOOP("EngineText", "Stream write error")},
    {TextCode::StreamRead, "ストリームからの読み込みエラー", QT_TRANSLATE_NOOP("EngineText", "Stream read error")},
    {TextCode::StreamFormat, "不正なストリーム フォーマット", QT_TRANSLATE_NOOP("EngineText", "Invalid stream format")},
    {TextCode::PropertyMissing, "プロパティが存在しません", QT_TRANSLATE_NOOP("EngineText", "Property does not exist")},
    {TextCode::PropertyValue, "不正なプロパティの値です", QT_TRANSLATE_NOOP("EngineText", "Invalid property value")},
    {TextCode::NotAFloat, "'%1' は正しい浮動小数点数値ではありません",
     QT_TRANSLATE_NOOP("EngineText", "'%1' is not a valid floating point value")},

    {TextCode::PairNoUrl, "エラー：URLを入れてください", QT_TRANSLATE_NOOP("EngineText", "Error: give a URL")},
    {TextCode::PairNotHttp, "エラー：http://から始まるURLを入れてください",
     QT_TRANSLATE_NOOP("EngineText", "Error: give a URL that starts with http://")},
    {TextCode::PairNotHttpOrHttps, "エラー：http://かhttps://から始まるURLを入れてください",
     QT_TRANSLATE_NOOP("EngineText", "Error: give a URL that starts with http:// or https://")},
    {TextCode::PairHosts, "エラー：URL1とURL2を同じホストにしてください。",
     QT_TRANSLATE_NOOP("EngineText", "Error: URL1 and URL2 must be on the same host.")},
    {TextCode::PairNotJpeg, "エラー：JPEG画像を使ってください。",
     QT_TRANSLATE_NOOP("EngineText", "Error: use JPEG images.")},
    {TextCode::PairEnterBoth, "URL1とURL2を入力してください。",
     QT_TRANSLATE_NOOP("EngineText", "Enter URL1 and URL2.")},
    {TextCode::PairEnterBothMenu, "URL1とURL2を入力してください。\n「簡易測定」メニューから選択すると簡単です。",
     QT_TRANSLATE_NOOP("EngineText",
                       "Enter URL1 and URL2.\nChoosing them from the Quick measurement menu is easiest.")},

    {TextCode::LogNotAnEntry, "「URL1:,」で始まる記録ではありません",
     QT_TRANSLATE_NOOP("EngineText", "the entry does not start with \"URL1:,\"")},
    {TextCode::LogNoUrl2, "「,URL2:,」がありません", QT_TRANSLATE_NOOP("EngineText", "\",URL2:,\" is missing")},
    {TextCode::LogBadSpeedLine, "日時と速度の行が読めません",
     QT_TRANSLATE_NOOP("EngineText", "the date and speed line cannot be read")},
    {TextCode::LogBadNumber, "速度の数値が読めません",
     QT_TRANSLATE_NOOP("EngineText", "the speed figures cannot be read")},
    {TextCode::LogNoBlankLine, "記録の後に空行がありません",
     QT_TRANSLATE_NOOP("EngineText", "no blank line after the entry")},
    {TextCode::LogCutOff, "記録が途中で終わっています", QT_TRANSLATE_NOOP("EngineText", "the entry is cut off")},
    {TextCode::LogLineTooLong, "行が長すぎます", QT_TRANSLATE_NOOP("EngineText", "the line is too long")},

    {TextCode::LogBadJsonLine, "JSON の行が読めません",
     QT_TRANSLATE_NOOP("EngineText", "the JSON line cannot be read")},
    {TextCode::LogNoEstimate, "推定値のない測定です", QT_TRANSLATE_NOOP("EngineText", "the run has no estimate")},
    {TextCode::LogBadEstimate, "推定値が 0 以下か 10^12 キロビット毎秒以上です",
     QT_TRANSLATE_NOOP("EngineText", "the estimate is 0 or less, or 10^12 kbps or more")},

    {TextCode::RunConnecting, "コネクト中", QT_TRANSLATE_NOOP("EngineText", "connecting")},
    {TextCode::RunMeasuring, "URL %1の%2回目を測定中",
     QT_TRANSLATE_NOOP("EngineText", "measuring URL %1, download %2")},
    {TextCode::RunFinished, "測定終了", QT_TRANSLATE_NOOP("EngineText", "measurement finished")},
    {TextCode::TooLittleStatus, "受信量不足または速度不安定",
     QT_TRANSLATE_NOOP("EngineText", "too little received or speed unstable")},
    {TextCode::TooLittleMessage, "ファイルが小さすぎるか、回線が不安定です。\nＵＲＬを見直してください。",
     QT_TRANSLATE_NOOP("EngineText", "The files are too small or the line is unstable.\nCheck the URLs.")},
    {TextCode::UnstableStatus, "速度不安定", QT_TRANSLATE_NOOP("EngineText", "speed unstable")},
    {TextCode::UnstableMessage, "回線速度が不安定なため、正確な測定ができません。\nもう一度試してください。",
     QT_TRANSLATE_NOOP("EngineText", "The line speed is too unstable to measure.\nTry again.")},
    {TextCode::UnstableMarkStatus, "速度不安定; 最速結果に登録されません。",
     QT_TRANSLATE_NOOP("EngineText", "speed unstable; not registered as the fastest result.")},
    {TextCode::WrongFilesStatus, "ファイル選択不正", QT_TRANSLATE_NOOP("EngineText", "wrong choice of files")},
    {TextCode::WrongFilesMessage, "ファイルサイズの差が小さすぎます\nファイルを変更してください。",
     QT_TRANSLATE_NOOP("EngineText", "The sizes of the files differ too little\nChoose other files.")},
    {TextCode::OperatedMessage, "測定中に操作をしないでください。\nもう一度測定してください。",
     QT_TRANSLATE_NOOP("EngineText", "Do not use the computer while measuring.\nMeasure again.")},
    {TextCode::VerdictTooSmall, "測定用ファイルが小さすぎます。\n最速結果に登録されません。",
     QT_TRANSLATE_NOOP("EngineText", "The files are too small for measuring.\nNot registered as the fastest result.")},
    {TextCode::VerdictUnstable, "回線速度が不安定なため、正確ではありません。\n最速結果に登録されません。",
     QT_TRANSLATE_NOOP("EngineText",
                       "The line speed was unstable, the figure is not exact.\nNot registered as the "
                       "fastest result.")},
    {TextCode::VerdictSlowedDown, "一時的に回線速度が低下していたようです。\n最速結果に登録されません。",
     QT_TRANSLATE_NOOP("EngineText",
                       "The line seems to have slowed down for a while.\nNot registered as the "
                       "fastest result.")},
    {TextCode::VerdictSmallSlow, "「小さいファイル」の速度が遅すぎます。\n最高速度に達していないようです。",
     QT_TRANSLATE_NOOP("EngineText", "The small file's speed is too low.\nIt seems not to reach the full speed.")},

    // The platform's own texts are English in the window too.
    {TextCode::EmptyUrl, "Empty URL", QT_TRANSLATE_NOOP("EngineText", "Empty URL")},
    {TextCode::TlsUnsupported, "HTTP Secure Socket is not supported",
     QT_TRANSLATE_NOOP("EngineText", "HTTP Secure Socket is not supported")},
    {TextCode::UnsupportedScheme, "Unsupported URL scheme", QT_TRANSLATE_NOOP("EngineText", "Unsupported URL scheme")},
    {TextCode::NullRemoteAddress, "Null Remote Address", QT_TRANSLATE_NOOP("EngineText", "Null Remote Address")},
    {TextCode::InvalidPort, "Invalid URL port", QT_TRANSLATE_NOOP("EngineText", "Invalid URL port")},
    {TextCode::HostLookupCanceled, "Host Lookup Canceled", QT_TRANSLATE_NOOP("EngineText", "Host Lookup Canceled")},
    {TextCode::ConnectionCanceled, "Connection Canceled", QT_TRANSLATE_NOOP("EngineText", "Connection Canceled")},
    {TextCode::SendAborted, "Socket send aborted", QT_TRANSLATE_NOOP("EngineText", "Socket send aborted")},
    {TextCode::ReadlnAborted, "Socket readln aborted", QT_TRANSLATE_NOOP("EngineText", "Socket readln aborted")},
    {TextCode::CaptureAborted, "Socket capture aborted", QT_TRANSLATE_NOOP("EngineText", "Socket capture aborted")},
    {TextCode::TlsHandshakeFailed, "TLS handshake failed: %1",
     QT_TRANSLATE_NOOP("EngineText", "TLS handshake failed: %1")},
    {TextCode::ConnectionFailed, "Connection Failed", QT_TRANSLATE_NOOP("EngineText", "Connection Failed")},
    {TextCode::ConnectionReset, "10054:Connection reset by peer",
     QT_TRANSLATE_NOOP("EngineText", "10054:Connection reset by peer")},
    {TextCode::TransferIncomplete, "Transfer incomplete: %1 of %2 bytes received",
     QT_TRANSLATE_NOOP("EngineText", "Transfer incomplete: %1 of %2 bytes received")},
    {TextCode::AlreadyConnected, "Already connected", QT_TRANSLATE_NOOP("EngineText", "Already connected")},
    {TextCode::CertificateError, "Certificate error: %1", QT_TRANSLATE_NOOP("EngineText", "Certificate error: %1")},
    {TextCode::ConnectTimeout, "Connection timed out after %1 s",
     QT_TRANSLATE_NOOP("EngineText", "Connection timed out after %1 s")},
    {TextCode::DownloadTimeout, "Download timed out after %1 s",
     QT_TRANSLATE_NOOP("EngineText", "Download timed out after %1 s")},
    {TextCode::HeadTooLarge, "Response header too large", QT_TRANSLATE_NOOP("EngineText", "Response header too large")},
    {TextCode::InvalidContentLength, "Invalid Content-Length",
     QT_TRANSLATE_NOOP("EngineText", "Invalid Content-Length")},
    {TextCode::RangeMismatch, "Range reply does not match the request for bytes=0-%1: %2",
     QT_TRANSLATE_NOOP("EngineText", "Range reply does not match the request for bytes=0-%1: %2")},
    {TextCode::RangeStatus, "status %1", QT_TRANSLATE_NOOP("EngineText", "status %1")},
    {TextCode::RangeNoContentRange, "206 without Content-Range",
     QT_TRANSLATE_NOOP("EngineText", "206 without Content-Range")},
    {TextCode::RangeWithLength, "Content-Range \"%1\" with Content-Length %2",
     QT_TRANSLATE_NOOP("EngineText", "Content-Range \"%1\" with Content-Length %2")},
    {TextCode::RangeReply, "Content-Range \"%1\"", QT_TRANSLATE_NOOP("EngineText", "Content-Range \"%1\"")},
    {TextCode::NotHttp, "The reply is not HTTP: it has no status line",
     QT_TRANSLATE_NOOP("EngineText", "The reply is not HTTP: it has no status line")},
    {TextCode::TooManyRedirects, "Too many redirects (more than %1)",
     QT_TRANSLATE_NOOP("EngineText", "Too many redirects (more than %1)")},
    {TextCode::HttpsToHttp, "Redirect from https to http refused",
     QT_TRANSLATE_NOOP("EngineText", "Redirect from https to http refused")},
    {TextCode::InvalidChunked, "Invalid chunked encoding", QT_TRANSLATE_NOOP("EngineText", "Invalid chunked encoding")},
    {TextCode::ChunkedIncomplete, "Transfer incomplete: %1 bytes received before the last chunk",
     QT_TRANSLATE_NOOP("EngineText", "Transfer incomplete: %1 bytes received before the last chunk")},
    {TextCode::AsSaid, "%1", QT_TRANSLATE_NOOP("EngineText", "%1")},
    {TextCode::BrowserStart, "ブラウザを起動できません (%1)",
     QT_TRANSLATE_NOOP("EngineText", "Cannot start the browser (%1)")},
    {TextCode::BrowserBadUrl, "URL が正しくありません: %1",
     QT_TRANSLATE_NOOP("EngineText", "The URL is not valid: %1")},
    {TextCode::UploadRunning, "An upload is already running",
     QT_TRANSLATE_NOOP("EngineText", "An upload is already running")},
    {TextCode::InvalidUploadSize, "Invalid upload size", QT_TRANSLATE_NOOP("EngineText", "Invalid upload size")},
    {TextCode::UploadCanceled, "Upload canceled", QT_TRANSLATE_NOOP("EngineText", "Upload canceled")},
    {TextCode::UploadNotHttp, "The server's reply to the upload is not HTTP",
     QT_TRANSLATE_NOOP("EngineText", "The server's reply to the upload is not HTTP")},
    {TextCode::UploadRefused, "The server answered %1 to the upload",
     QT_TRANSLATE_NOOP("EngineText", "The server answered %1 to the upload")},
    {TextCode::UploadAnsweredEarly, "The server answered %1 before the whole body arrived (%2 of %3 bytes)",
     QT_TRANSLATE_NOOP("EngineText", "The server answered %1 before the whole body arrived (%2 of %3 bytes)")},
    {TextCode::UploadConnectionEnded,
     "The connection ended before the server answered the upload (%1 of %2 bytes sent)",
     QT_TRANSLATE_NOOP("EngineText",
                       "The connection ended before the server answered the upload (%1 of %2 bytes sent)")},
    {TextCode::UploadTimeout, "Upload timed out after %1 s",
     QT_TRANSLATE_NOOP("EngineText", "Upload timed out after %1 s")},
    {TextCode::ProbesRunning, "Probes already running", QT_TRANSLATE_NOOP("EngineText", "Probes already running")},
};

// One slot per enumerator before Count, so None takes slot 0 and the last real code takes slot
// Count - 1.
constexpr auto kCodes = static_cast<std::size_t>(TextCode::Count);

// Built on the first call as a function-local static, which C++ initialises once even across
// threads. A code with no row in kRows keeps a null slot. For example, None has no row, so
// textRow(None) is null and both window() and userText() give an empty string for an empty Text.
// If kRows listed a code twice, the later row would take the slot.
const std::array<const TextRow*, kCodes>& rowsByCode() {
  static const std::array<const TextRow*, kCodes> all = [] {
    std::array<const TextRow*, kCodes> out{};
    for (const TextRow& row : kRows) out[static_cast<std::size_t>(row.code)] = &row;
    return out;
  }();
  return all;
}

// %1..%9 replaced in one pass, so that an argument holding "%2" stays as it is.
QString substitute(const QString& pattern, const QStringList& values) {
  QString out;
  out.reserve(pattern.size());
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern[i];
    // The i + 1 bound lets a "%" at the very end be copied as an ordinary character.
    if (c == u'%' && i + 1 < pattern.size() && pattern[i + 1] >= u'1' && pattern[i + 1] <= u'9') {
      // Zero-based index: "%1" selects values[0] and "%9" selects values[8].
      const qsizetype n = pattern[i + 1].unicode() - u'1';
      if (n < values.size()) {
        out += values[n];
        // Skips the digit; the continue keeps the "%" itself out of the output.
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

// True when any UTF-16 unit is at U+3000 or above, where Japanese punctuation, kana and kanji
// begin. Any other unit in that range, a surrogate half for one, counts as well.
bool isJapanese(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3000; });
}

}  // namespace

// A data argument: kept as given, with no nested text.
Text& Text::arg(const QString& data) {
  args_.append({data, nullptr});
  return *this;
}

// The number goes in as decimal digits, so -5 becomes "-5", with no grouping.
Text& Text::arg(long long number) { return arg(QString::number(number)); }

// The nested Text is copied into a shared const object, so copies of the outer Text share it and
// it cannot be changed afterwards.
Text& Text::arg(const Text& text) {
  args_.append({{}, std::make_shared<const Text>(text)});
  return *this;
}

// Takes the row's window pattern from UTF-8. Nested arguments are rendered by window() too, so
// they appear in the same language as the surrounding window text.
QString Text::window() const {
  const TextRow* row = textRow(code_);
  if (!row) return {};
  QStringList values;
  for (const Arg& a : args_) values.append(a.text ? a.text->window() : a.data);
  return substitute(QString::fromUtf8(row->window), values);
}

// Equal only when the codes match and every argument matches pairwise. A data argument "x" never
// equals a nested text whose window text is "x", because the two kinds of argument compare
// unequal.
bool operator==(const Text& a, const Text& b) {
  if (a.code_ != b.code_ || a.args_.size() != b.args_.size()) return false;
  for (qsizetype i = 0; i < a.args_.size(); ++i) {
    const Text::Arg& x = a.args_[i];
    const Text::Arg& y = b.args_[i];
    // Mixed kinds (one data argument, one nested text) differ. Two nested texts compare
    // recursively, and two data arguments compare as strings.
    if (bool(x.text) != bool(y.text) || (x.text ? !(*x.text == *y.text) : x.data != y.data)) return false;
  }
  return true;
}

// QCoreApplication::translate returns the English source itself when no translation is installed
// for kTextContext. Nested texts go through userText() as well, so the whole message is in one
// language.
QString userText(const Text& text) {
  const TextRow* row = textRow(text.code_);
  if (!row) return {};
  QStringList values;
  for (const Text::Arg& a : text.args_) values.append(a.text ? userText(*a.text) : a.data);
  return substitute(QCoreApplication::translate(kTextContext, row->english), values);
}

// An empty text, or one already ending in "." or "。", is returned as it is. Otherwise "Connection
// Failed" becomes "Connection Failed.". Under a Japanese translation, that code's Japanese text
// takes "。" because its window text is English. RunFinished keeps "." because its window text is
// already Japanese.
QString userErrorText(const Text& text) {
  const QString user = userText(text);
  if (user.isEmpty() || user.endsWith(u'.') || user.endsWith(u'。')) return user;
  // The window's Japanese keeps the display's "."; an English text put into Japanese takes "。".
  return user + (isJapanese(user) && !isJapanese(text.window()) ? u'。' : u'.');
}

// A value cast from outside the enum, or Count itself, yields null instead of reading past the
// index.
const TextRow* textRow(TextCode code) {
  const auto i = static_cast<std::size_t>(code);
  return i < kCodes ? rowsByCode()[i] : nullptr;
}

}  // namespace qv
