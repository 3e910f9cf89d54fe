#include "web/browserlauncher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include "platform/messages.h"
#include "platform/percent.h"
#include "platform/sjis.h"

namespace qv {
namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// RFC 3986 pchar without "%", plus "/" and "?": what a path or query may carry raw.
bool rawAllowed(unsigned char b) {
  if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) return true;
  switch (b) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
    case '?': return true;
    default: return false;
  }
}

void showLaunchError(const PlatformError& e) { showMessage(e.kind() + u' ' + e.message()); }

PlatformError browserError(const QString& why) {
  return PlatformError(Text(TextCode::BrowserStart).arg(why), QString::fromUtf16(kBrowserErrorKind));
}

// What xdg-open's exit status says went wrong; its manual documents 1 to 4.
QString openerFailure(int exitCode, QProcess::ExitStatus status) {
  if (status != QProcess::NormalExit) return QStringLiteral("xdg-open が異常終了しました");
  const QString head = QStringLiteral("xdg-open の終了ステータス %1").arg(exitCode);
  switch (exitCode) {
    case 1: return head + QStringLiteral(": コマンドラインの構文エラー");
    case 2: return head + QStringLiteral(": 指定されたファイルがありません");
    case 3: return head + QStringLiteral(": 必要なツールが見つかりません");
    case 4: return head + QStringLiteral(": 動作に失敗しました");
    default: return head;
  }
}

// The desktop's opener gets the bytes as they are. QDesktopServices would go through QUrl,
// which turns escapes of unreserved characters back into the characters ("1%2E0" -> "1.0"),
// and the server would no longer receive the query the program built.
class DesktopBrowser : public BrowserSink {
 public:
  void open(const QByteArray&, const QByteArray& browserUrl) override {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Not parented: an opener still running when the program ends (some wait for the browser
    // to close) is left to run rather than killed with it.
    auto* opener = new QProcess;
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({QString::fromLatin1(browserUrl)});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    opener->start();
    if (!opener->waitForStarted()) {
      const QString why = opener->errorString();
      delete opener;
      throw browserError(QStringLiteral("xdg-open: %1").arg(why));
    }
    // Its exit status is watched, not waited for: the window stays responsive while a browser
    // starts, and a failure (no browser: status 3) is shown when it comes.
    QObject::connect(opener, &QProcess::finished, opener, [opener](int exitCode, QProcess::ExitStatus status) {
      opener->deleteLater();
      if (status == QProcess::NormalExit && exitCode == 0) return;
      showLaunchError(browserError(openerFailure(exitCode, status)));
    });
#else
    if (!QDesktopServices::openUrl(QUrl::fromEncoded(browserUrl, QUrl::StrictMode)))
      throw browserError(QStringLiteral("QDesktopServices"));
#endif
  }
};

DesktopBrowser g_desktop;
BrowserSink* g_sink = &g_desktop;

}  // namespace

QByteArray BrowserUrl(QByteArrayView sjisUrl) {
  QByteArray out;
  out.reserve(sjisUrl.size() * 3);
  qsizetype i = 0;
  // Scheme and authority: "[" and "]" belong to an IPv6 host there.
  if (const qsizetype sep = sjisUrl.indexOf(QByteArrayView("://")); sep > 0) {
    i = sep + 3;
    while (i < sjisUrl.size() && sjisUrl[i] != '/' && sjisUrl[i] != '?' && sjisUrl[i] != '#') ++i;
    out += sjisUrl.first(i);
  }
  for (; i < sjisUrl.size(); ++i) {
    const char c = sjisUrl[i];
    const auto b = static_cast<unsigned char>(c);
    const bool escape = c == '%' && i + 2 < sjisUrl.size() && isHex(sjisUrl[i + 1]) && isHex(sjisUrl[i + 2]);
    if (rawAllowed(b) || escape) {
      out += c;
    } else {
      appendPercentEscape(out, b);
    }
  }
  return out;
}

void BrowserLauncher(const QByteArray& sjisUrl) {
  try {
    const QByteArray browserUrl = BrowserUrl(sjisUrl);
    // Only web pages: the opener would take anything else for a file or an option.
    const QUrl parsed = QUrl::fromEncoded(browserUrl, QUrl::StrictMode);
    const QString scheme = parsed.scheme();
    if (!parsed.isValid() || (scheme != u"http" && scheme != u"https") || parsed.host().isEmpty())
      throw PlatformError(Text(TextCode::BrowserBadUrl).arg(sjis::decode(sjisUrl)),
                          QString::fromUtf16(kBrowserErrorKind));
    g_sink->open(sjisUrl, browserUrl);
  } catch (const PlatformError& e) {
    showLaunchError(e);
  }
}

void BrowserLauncher(const QString& url) { BrowserLauncher(sjis::encode(url)); }

BrowserSink* setBrowserSink(BrowserSink* sink) {
  BrowserSink* old = g_sink;
  g_sink = sink ? sink : &g_desktop;
  return old;
}

LaunchRecorder::LaunchRecorder() : previous_(setBrowserSink(this)) {}
LaunchRecorder::~LaunchRecorder() { setBrowserSink(previous_); }

void LaunchRecorder::open(const QByteArray& sjisUrl, const QByteArray& browserUrl) {
  launches.push_back({sjisUrl, browserUrl});
  if (failure) throw *failure;
}

}  // namespace qv
