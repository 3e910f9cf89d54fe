/*
 * Performs one HTTP/1.0 GET at a time over a plain or TLS socket. parseUrl splits the URL into a
 * Target; Get() builds the request, wires the socket's signals and two timers to a Transfer on its
 * own stack, and runs that Transfer's nested event loop until finish() quits it. Transfer moves
 * through Resolving, Sending, ReadingHead and ReadingBody: received bytes go to the head parser
 * first and are then counted as body against Content-Length or the requested range. Impl holds the
 * settings and the last transfer's results, which Transfer writes through its d pointer. A
 * failure, a cancel and a handler exception all end in finish(), and Get() then returns, rethrows
 * or throws PlatformError.
 */
#include "platform/httpclient.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <optional>

#include "platform/errors.h"
#include "platform/httphead.h"
#include "platform/percent.h"
#include "platform/sjis.h"

namespace qv {

namespace {

// Large reads keep the per-call overhead small against loopback and fast lines alike.
constexpr qint64 kReadChunk = 256 * 1024;
// Reads per readiness event: enough to keep up, few enough that timers and input still run.
constexpr int kReadsPerEvent = 16;

// The failure text used when the connection closes before the body phase was reached.
const QString kResetMessage = QStringLiteral("10054:Connection reset by peer");

struct Target {
  bool secure = false;
  QString host;  // as given to the socket (no brackets)
  quint16 port = 80;
  QByteArray hostHeader;   // host[:port] as sent
  QByteArray requestPath;  // origin-form request target
};

// Bytes of the typed URL go out as they are (code page 932), except those that would break
// the request line or inject a header. A character code page 932 lacks goes as escaped UTF-8: a
// "?" in its place would turn the rest of the path into a query.
QByteArray requestTargetBytes(QStringView path) {
  QByteArray out;
  for (char c : sjis::encodeUrl(path)) {
    const auto b = static_cast<unsigned char>(c);
    // Control bytes, the space and DEL are percent-escaped; bytes 0x80 and above pass through
    // unchanged, so code page 932 multibyte characters stay raw.
    if (b <= 0x20 || b == 0x7F) {
      appendPercentEscape(out, b);
    } else {
      out += c;
    }
  }
  return out;
}

// Without "://" the whole text is taken as authority plus path and keeps plain http on port 80.
// https is refused unless tlsAllowed, and any other scheme is always refused.
Target parseUrl(const QString& url, bool tlsAllowed) {
  QStringView rest = QStringView(url).trimmed();
  if (rest.isEmpty()) throw PlatformError(QStringLiteral("Empty URL"));
  Target t;
  const qsizetype schemeEnd = rest.indexOf(u"://");
  if (schemeEnd >= 0) {
    const QStringView scheme = rest.first(schemeEnd);
    if (scheme.compare(u"https", Qt::CaseInsensitive) == 0) {
      if (!tlsAllowed) throw PlatformError(QStringLiteral("HTTP Secure Socket is not supported"));
      t.secure = true;
      t.port = 443;
    } else if (scheme.compare(u"http", Qt::CaseInsensitive) != 0) {
      throw PlatformError(QStringLiteral("Unsupported URL scheme"));
    }
    rest = rest.sliced(schemeEnd + 3);
  }
  qsizetype authorityEnd = rest.size();
  // The authority ends at the first '/', '?' or '#', so "host:8080?q" gives the authority
  // "host:8080" and the path "?q", which later becomes "/?q".
  for (QChar stop : {u'/', u'?', u'#'}) {
    const qsizetype at = rest.indexOf(stop);
    if (at >= 0) authorityEnd = std::min(authorityEnd, at);
  }
  QStringView authority = rest.first(authorityEnd);
  QStringView path = rest.sliced(authorityEnd);
  if (const qsizetype hash = path.indexOf(u'#'); hash >= 0) path = path.first(hash);
  // lastIndexOf drops the whole userinfo, even when it contains an '@' of its own.
  if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) authority = authority.sliced(at + 1);

  QStringView host = authority;
  QStringView port;
  // The socket gets the host without its brackets; a port counts only when it follows "]:"
  // directly.
  if (authority.startsWith(u'[')) {  // IPv6 literal
    const qsizetype close = authority.indexOf(u']');
    if (close < 0) throw PlatformError(QStringLiteral("Null Remote Address"));
    host = authority.sliced(1, close - 1);
    QStringView after = authority.sliced(close + 1);
    if (after.startsWith(u':')) port = after.sliced(1);
  } else if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0) {
    host = authority.first(colon);
    port = authority.sliced(colon + 1);
  }
  if (host.isEmpty()) throw PlatformError(QStringLiteral("Null Remote Address"));
  t.host = host.toString();
  if (!port.isEmpty()) {
    bool ok = false;
    const uint value = port.toUInt(&ok);
    // toUInt alone is not enough: the all_of check refuses a sign or any other non-digit. Zero and
    // values above 65535 are refused too.
    if (!ok || value == 0 || value > 65535 ||
        !std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); })) {
      throw PlatformError(QStringLiteral("Invalid URL port"));
    }
    t.port = static_cast<quint16>(value);
  }
  // The Host header keeps the brackets of an IPv6 literal and adds the port only when it is not
  // the scheme's default, as in "[::1]:8080".
  t.hostHeader = sjis::encode(authority.startsWith(u'[') ? authority.first(authority.indexOf(u']') + 1) : host);
  if (t.port != (t.secure ? 443 : 80)) t.hostHeader += ':' + QByteArray::number(t.port);
  t.requestPath = requestTargetBytes(path);
  if (!t.requestPath.startsWith('/')) t.requestPath.prepend('/');
  return t;
}

}  // namespace

struct HttpClient::Impl {
  // Points at the running Get()'s Transfer and is null otherwise. It blocks a second Get() and
  // lets Cancel, Abandon and the destructor reach the transfer.
  Transfer* current = nullptr;
  bool tlsAllowed = false;
  std::optional<QSslConfiguration> tls;  // set when extra CAs are trusted
  // int32 to match bytesTotal(); a range's byte count is clamped to fit it.
  std::int32_t bytesTotal = 0;
  std::int64_t bytesReceived = 0;
  std::unique_ptr<char[]> buffer;
  int connectTimeoutMs = 0;
  int totalTimeoutMs = 0;
  bool closedWithoutResponse = false;
  // Zero means no Range header is sent; setByteRange turns a negative length into zero.
  std::int64_t rangeLength = 0;
  bool recordTimeline = false;
  // Reset at the start of every Get(), so it always describes the last transfer.
  Facts facts;
  QElapsedTimer clock;
};

// One Get(): lives on Get()'s stack, so a Get() started after the success event (from a modal
// box, say) gets its own socket and loop.
struct HttpClient::Transfer {
  enum class Phase { Resolving, Sending, ReadingHead, ReadingBody };

  // socket binds to *owned, so owned must stay declared above socket for it to be built first.
  explicit Transfer(bool secure) : owned(secure ? new QSslSocket : new QTcpSocket), socket(*owned) {}

  // Set to null by the client's destructor while this Transfer is still unwinding, so code that
  // checks it stops writing results.
  HttpClient::Impl* d = nullptr;
  // Plain http never loads the TLS backend.
  std::unique_ptr<QTcpSocket> owned;
  QTcpSocket& socket;
  QEventLoop loop;
  Phase phase = Phase::Resolving;
  QByteArray request;
  QByteArray head;
  // Size of head at the last search. The next search starts two bytes earlier, so a blank line
  // split across two reads is still found.
  qsizetype headSearched = 0;
  http::ResponseHead response;
  std::int64_t body = 0;
  std::int64_t countLimit = -1;  // a range's body bytes, after which the transfer is complete; -1: none
  // Set when a 200 reply of unknown size answered a range request, so the connection closing ends
  // the file rather than failing the transfer.
  bool closeEndsRange = false;
  HttpClient* q = nullptr;
  bool finished = false;
  bool succeeded = false;
  // Set by Abandon(); Get() then returns without an error and without onSuccess.
  bool abandoned = false;
  QString error;
  std::exception_ptr handlerError;

  // finished is set before abort(), so any ended() reached during the abort returns at once;
  // quit() then lets Get() resume.
  void finish() {
    finished = true;
    socket.abort();
    loop.quit();
  }
  void fail(const QString& message) {
    // Only the first outcome counts; a later fail or succeed changes nothing.
    if (finished) return;
    error = message;
    finish();
  }
  void succeed() {
    if (finished) return;
    succeeded = true;
    finish();
  }

  // The message names the phase that was interrupted, and while resolving it tells a host lookup
  // apart from the connection attempt itself.
  QString cancelMessage() const {
    switch (phase) {
      case Phase::Resolving:
        return socket.state() == QAbstractSocket::HostLookupState ? QStringLiteral("Host Lookup Canceled")
                                                                  : QStringLiteral("Connection Canceled");
      case Phase::Sending: return QStringLiteral("Socket send aborted");
      case Phase::ReadingHead: return QStringLiteral("Socket readln aborted");
      case Phase::ReadingBody: return QStringLiteral("Socket capture aborted");
    }
    return {};
  }

  // Runs the onConnect handler before the request goes out. An exception from the handler is
  // stored, not thrown, because it must not unwind through the event loop; Get() rethrows it after
  // the loop ends.
  void onConnected(HttpClient* q) {
    if (finished) return;
    phase = Phase::Sending;
    if (q->onConnect) {
      try {
        q->onConnect();
      } catch (...) {
        handlerError = std::current_exception();
        finish();
      }
    }
    if (finished) return;  // cancelled or failed inside the handler
    if (d) {
      d->facts.peer = socket.peerAddress();
      d->facts.requestSentNs = d->clock.nsecsElapsed();
    }
    socket.write(request);
    // When write() left nothing queued, the request is already out and reading the head starts
    // now; otherwise onBytesWritten makes the change once the queue drains.
    if (socket.bytesToWrite() == 0 && phase == Phase::Sending) phase = Phase::ReadingHead;
  }

  void onBytesWritten() {
    if (!finished && phase == Phase::Sending && socket.bytesToWrite() == 0) {
      phase = Phase::ReadingHead;
    }
  }

  // Up to 16 reads of 256 KiB (4 MiB) per event. A read of zero means nothing more is available
  // yet, and a negative one means the connection ended.
  void onReadyRead() {
    char* buf = d->buffer.get();
    for (int i = 0; i < kReadsPerEvent && !finished; ++i) {
      const qint64 n = socket.read(buf, kReadChunk);
      if (n > 0) {
        consume(buf, n);
      } else if (n < 0) {
        ended(socket.error());
        return;
      } else {
        return;
      }
    }
  }

  void consume(const char* data, qint64 n) {
    if (phase == Phase::Sending) phase = Phase::ReadingHead;  // the server did not wait
    // Recorded only once, while the value is still negative.
    if (d && d->facts.firstByteNs < 0) d->facts.firstByteNs = d->clock.nsecsElapsed();
    if (phase == Phase::ReadingBody) {
      countBody(n);
      return;
    }
    head.append(data, n);
    const qsizetype end = http::findHeadEnd(head, std::max<qsizetype>(0, headSearched - 2));
    headSearched = head.size();
    // Only the first bytes tell a headless reply; the whole head is parsed once it has ended.
    const bool headless =
        http::parseResponseHead(QByteArrayView(head).first(std::min<qsizetype>(head.size(), 5))).result ==
        http::HeadResult::Complete;
    // Keeps waiting unless the head has ended, the reply has no head, or the head has reached
    // kMaxHeadBytes; in that last case the full parse below decides.
    if (end < 0 && !headless && head.size() < http::kMaxHeadBytes) return;
    const http::HeadParse parse = http::parseResponseHead(head);
    if (parse.result == http::HeadResult::Invalid) return fail(parse.error);
    if (parse.result == http::HeadResult::NeedMore) return;
    response = parse.head;
    d->bytesTotal = response.hasContentLength ? response.contentLength : 0;
    d->facts.status = response.status;
    d->facts.headBytes = parse.headLength;
    // Any status that isSuccessStatus refuses fails the transfer with the status line as its
    // message.
    if (!http::isSuccessStatus(response)) return fail(sjis::decode(response.statusLine));
    if (d->rangeLength > 0) {
      const http::RangeReply range = http::checkRangeReply(response, d->rangeLength);
      if (range.kind == http::RangeReply::Kind::Mismatch) return fail(range.error);
      d->facts.rangeIgnored = range.kind == http::RangeReply::Kind::Ignored;
      // Also counted as clipped when the server ignored the range and sent a whole resource that
      // is shorter than the range asked for.
      d->facts.rangeClipped = range.kind == http::RangeReply::Kind::Clipped ||
                              (d->facts.rangeIgnored && range.resourceSize >= 0 && range.resourceSize < d->rangeLength);
      d->facts.resourceSize = range.resourceSize;
      countLimit = range.bytes;
      // Whole file of unknown length: where it closes is where the file ends.
      closeEndsRange = d->facts.rangeIgnored && range.resourceSize < 0;
      // The range's byte count replaces Content-Length as the total, clamped to the int32 maximum.
      d->bytesTotal =
          static_cast<std::int32_t>(std::min<std::int64_t>(range.bytes, std::numeric_limits<std::int32_t>::max()));
    }
    phase = Phase::ReadingBody;
    // Bytes that arrived after the head in the same read are the first body bytes and are counted
    // right away.
    const qint64 bodyBytes = head.size() - parse.headLength;
    head = QByteArray();
    countBody(bodyBytes);
  }

  void countBody(qint64 n) {
    // What follows the range (a server that ignores it sends the whole file) is not ours to count.
    if (countLimit >= 0) n = std::min<qint64>(n, countLimit - body);
    body += n;
    d->bytesReceived = body;
    // Each timeline entry is the time since the request was sent, paired with the body bytes
    // counted so far.
    if (d->recordTimeline && n > 0)
      d->facts.timeline.emplace_back(d->clock.nsecsElapsed() - d->facts.requestSentNs, body);
    if (countLimit >= 0 && body >= countLimit) return succeed();
    if (response.hasContentLength && body >= response.contentLength) return succeed();
    // onBody runs only for a body that is not yet complete and only when new bytes were counted;
    // an exception from it is stored for Get() to rethrow, as in onConnected.
    if (q && q->onBody && n > 0) {
      try {
        q->onBody(body);
      } catch (...) {
        handlerError = std::current_exception();
        finish();
      }
    }
  }

  // The connection ended, by the peer or with a socket error.
  void ended(QAbstractSocket::SocketError err) {
    if (finished) return;
    // TLS failures are reported with the socket's own text, whatever the phase.
    if (err == QAbstractSocket::SslHandshakeFailedError || err == QAbstractSocket::SslInternalError ||
        err == QAbstractSocket::SslInvalidUserDataError) {
      return fail(QStringLiteral("TLS handshake failed: ") + socket.errorString());
    }
    // Before the connection is up, a host that was not found and any other error get two different
    // messages.
    if (phase == Phase::Resolving) {
      return fail(err == QAbstractSocket::HostNotFoundError ? QStringLiteral("Null Remote Address")
                                                            : QStringLiteral("Connection Failed"));
    }
    // A close by the peer arrives as RemoteHostClosedError or UnknownSocketError; any other error
    // fails with the socket's text.
    if (err != QAbstractSocket::RemoteHostClosedError && err != QAbstractSocket::UnknownSocketError) {
      return fail(socket.errorString());
    }
    if (phase != Phase::ReadingBody) {
      // closedWithoutResponse is set only when not a single byte of the head had arrived.
      if (d && head.isEmpty()) d->closedWithoutResponse = true;
      return fail(kResetMessage);
    }
    // A short range fails unless the reply was a whole file of unknown size. In that case the
    // bytes received become the total and the range counts as clipped.
    if (countLimit >= 0 && body < countLimit) {
      if (closeEndsRange) {
        if (d) {
          d->bytesTotal = static_cast<std::int32_t>(body);
          d->facts.rangeClipped = true;
        }
        return succeed();
      }
      return fail(QStringLiteral("Transfer incomplete: %1 of %2 bytes received").arg(body).arg(countLimit));
    }
    if (response.hasContentLength && body < response.contentLength) {
      return fail(QStringLiteral("Transfer incomplete: %1 of %2 bytes received").arg(body).arg(response.contentLength));
    }
    succeed();  // close-delimited body without a declared length
  }
};

HttpClient::HttpClient(QObject* parent) : QObject(parent), d(new Impl) {}

// fail() quits the waiting loop, and clearing d stops the unwinding Transfer from writing into the
// Impl that is deleted next. Get() then sees its QPointer empty and skips Impl and onSuccess.
HttpClient::~HttpClient() {
  // A Get() still waiting on this client ends as if cancelled; it touches nothing of ours after.
  if (d->current) d->current->fail(d->current->cancelMessage());
  if (d->current) d->current->d = nullptr;
  delete d;
}

void HttpClient::Get(const QString& url) {
  // Only one Get() may run per client, including from handlers inside the nested loop.
  if (d->current) throw PlatformError(QStringLiteral("Already connected"));
  const Target target = parseUrl(url, d->tlsAllowed);
  d->bytesTotal = 0;
  d->bytesReceived = 0;
  d->closedWithoutResponse = false;
  d->facts = Facts();
  d->clock.start();
  // Allocated on the first Get() and reused by every later one.
  if (!d->buffer) d->buffer = std::make_unique<char[]>(kReadChunk);

  Transfer t(target.secure);
  t.d = d;
  t.q = this;
  // A rangeLength of 1000 adds "Range: bytes=0-999".
  const QByteArray range =
      d->rangeLength > 0 ? "Range: bytes=0-" + QByteArray::number(d->rangeLength - 1) + "\r\n" : QByteArray();
  t.request = "GET " + target.requestPath + " HTTP/1.0\r\nHost: " + target.hostHeader + "\r\nAccept: */*\r\n" + range +
              "User-Agent: Quorvel\r\n\r\n";
  auto* tls = qobject_cast<QSslSocket*>(&t.socket);
  if (tls) {
    // The request goes out once the channel is encrypted: the handshake counts as connecting.
    QObject::connect(tls, &QSslSocket::encrypted, tls, [&t, this] { t.onConnected(this); });
    // Any certificate error fails the transfer; none is ignored.
    QObject::connect(tls, &QSslSocket::sslErrors, tls, [&t](const QList<QSslError>& errors) {
      QStringList texts;
      for (const QSslError& e : errors) texts << e.errorString();
      t.fail(QStringLiteral("Certificate error: ") + texts.join(QStringLiteral("; ")));
    });
    if (d->tls) tls->setSslConfiguration(*d->tls);
  } else {
    QObject::connect(&t.socket, &QTcpSocket::connected, &t.socket, [&t, this] { t.onConnected(this); });
  }
  // These lambdas hold t by reference. Their receiver is t.socket, and disconnect() after the loop
  // cuts them before t is destroyed.
  QObject::connect(&t.socket, &QTcpSocket::bytesWritten, &t.socket, [&t] { t.onBytesWritten(); });
  QObject::connect(&t.socket, &QTcpSocket::readyRead, &t.socket, [&t] { t.onReadyRead(); });
  QObject::connect(&t.socket, &QTcpSocket::errorOccurred, &t.socket,
                   [&t](QAbstractSocket::SocketError err) { t.ended(err); });
  QObject::connect(&t.socket, &QTcpSocket::disconnected, &t.socket,
                   [&t] { t.ended(QAbstractSocket::RemoteHostClosedError); });

  // A server that stalls must not hold the caller for as long as it likes.
  const auto seconds = [](int ms) { return QString::number(ms / 1000.0); };
  QTimer connectLimit;
  QTimer totalLimit;
  connectLimit.setTimerType(Qt::PreciseTimer);
  totalLimit.setTimerType(Qt::PreciseTimer);
  if (d->connectTimeoutMs > 0) {
    connectLimit.setSingleShot(true);
    QObject::connect(&connectLimit, &QTimer::timeout, &t.socket, [&t, ms = d->connectTimeoutMs, seconds] {
      // The connect limit matters only while Resolving, which for TLS includes the handshake,
      // because onConnected runs only on encrypted.
      if (t.phase != Transfer::Phase::Resolving) return;
      t.fail(QStringLiteral("Connection timed out after %1 s").arg(seconds(ms)));
    });
    connectLimit.start(d->connectTimeoutMs);
  }
  if (d->totalTimeoutMs > 0) {
    totalLimit.setSingleShot(true);
    QObject::connect(&totalLimit, &QTimer::timeout, &t.socket, [&t, ms = d->totalTimeoutMs, seconds] {
      t.fail(QStringLiteral("Download timed out after %1 s").arg(seconds(ms)));
    });
    totalLimit.start(d->totalTimeoutMs);
  }

  // The client may be deleted by a handler inside the nested loop; self then reads null, and Impl
  // and onSuccess are left alone.
  QPointer<HttpClient> self(this);
  d->current = &t;
  t.socket.setProxy(QNetworkProxy::NoProxy);
  if (tls) {
    tls->connectToHostEncrypted(target.host, target.port);
  } else {
    // Unbuffered: reads go straight from the socket into our buffer, without Qt's copy.
    t.socket.connectToHost(target.host, target.port, QIODevice::ReadWrite | QIODevice::Unbuffered);
  }
  // A transfer that failed during connectToHost is already finished, and quit() before exec()
  // would not stop the loop, so the loop is skipped.
  if (!t.finished) t.loop.exec();
  if (self) d->current = nullptr;
  // Late socket events must not reach t's handlers while t is unwinding.
  t.socket.disconnect();
  t.socket.abort();

  // A handler's exception takes precedence, then an abandoned transfer returns quietly, then a
  // failure throws. onSuccess runs last, after the loop has ended, so it can start a new Get().
  if (t.handlerError) std::rethrow_exception(t.handlerError);
  if (t.abandoned) return;
  if (!t.succeeded) throw PlatformError(t.error.isEmpty() ? t.cancelMessage() : t.error);
  if (self && onSuccess) onSuccess();
}

void HttpClient::Cancel() {
  if (d->current) d->current->fail(d->current->cancelMessage());
}

// Ends the waiting Get() without an error and without onSuccess.
void HttpClient::Abandon() {
  if (!d->current || d->current->finished) return;
  d->current->abandoned = true;
  d->current->finish();
}

// Extra CAs are joined to the system store in a configuration of their own; with none, the socket
// keeps its default configuration.
void HttpClient::setTlsAllowed(bool allowed, const QList<QSslCertificate>& extraCas) {
  d->tlsAllowed = allowed;
  d->tls.reset();
  if (!allowed || extraCas.isEmpty()) return;
  // Adding to the default set would stop the system store from being loaded on demand.
  QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
  conf.setCaCertificates(QSslConfiguration::systemCaCertificates() + extraCas);
  d->tls = conf;
}

// A value of 0 or less disables that limit.
void HttpClient::setTimeouts(int connectMs, int totalMs) {
  d->connectTimeoutMs = connectMs;
  d->totalTimeoutMs = totalMs;
}

bool HttpClient::closedWithoutResponse() const { return d->closedWithoutResponse; }

std::int32_t HttpClient::bytesTotal() const { return d->bytesTotal; }
void HttpClient::setByteRange(std::int64_t length) { d->rangeLength = std::max<std::int64_t>(0, length); }
void HttpClient::setRecordTimeline(bool record) { d->recordTimeline = record; }
const HttpClient::Facts& HttpClient::facts() const { return d->facts; }
std::int64_t HttpClient::bytesReceived() const { return d->bytesReceived; }

}  // namespace qv
