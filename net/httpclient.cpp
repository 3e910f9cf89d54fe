#include "net/httpclient.h"

#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>
#include <limits>

#include "net/endpoint.h"
#include "net/httphead.h"
#include "net/transfer.h"
#include "platform/errors.h"
#include "platform/sjis.h"
#include "platform/url.h"

namespace qv {

namespace {

Text incompleteText(std::int64_t received, std::int64_t expected) {
  return Text(TextCode::TransferIncomplete).arg(received).arg(expected);
}

// The size of the whole file as an unranged reply tells it.
std::int64_t resourceSizeOf(const http::ResponseHead& response) {
  if (!response.contentRange.isEmpty()) {
    if (const auto range = http::parseContentRange(response.contentRange); range && range->total >= 0) {
      return range->total;
    }
  }
  return response.status == 200 && response.hasContentLength ? response.contentLength : -1;
}

bool isHttpUrl(const QString& url) {
  return url.startsWith(u"http://", Qt::CaseInsensitive) || url.startsWith(u"https://", Qt::CaseInsensitive);
}

}  // namespace

struct HttpClient::Impl {
  Rules rules;
  std::int32_t bytesTotal = 0;
  std::int64_t bytesTotal64 = 0;
  std::int64_t bytesReceived = 0;
  bool closedWithoutResponse = false;
  std::int64_t rangeLength = 0;
  bool recordTimeline = false;
  Facts facts;
  QElapsedTimer clock;
};

// One Get(): lives on Get()'s stack, so a Get() started after the success event (from a modal
// box, say) gets its own socket and loop.
struct HttpClient::Transfer : TransferBase {
  enum class Phase { Resolving, Sending, ReadingHead, ReadingBody };

  Transfer(const Endpoint& target, HttpClient::Impl* impl, HttpClient* client)
      : TransferBase(target, client->settings_), d(impl), q(client) {
    conn.onReady = [this] { onConnected(); };
    conn.onWritable = [this] { onBytesWritten(); };
    conn.onData = [this](const char* data, qint64 n) { consume(data, n); };
    conn.onEnded = [this](const std::optional<Text>& failure) { ended(failure); };
  }

  HttpClient::Impl* d = nullptr;
  HttpClient* q = nullptr;
  Phase phase = Phase::Resolving;
  QByteArray request;
  QByteArray head;
  qsizetype headSearched = 0;
  http::ResponseHead response;
  std::int64_t body = 0;
  std::int64_t countLimit = -1;  // a range's body bytes, after which the transfer is complete; -1: none
  bool closeEndsRange = false;
  bool chunked = false;
  http::ChunkedDecoder chunks;
  bool redirected = false;
  QByteArray location;

  void succeed() {
    if (finished) return;
    succeeded = true;
    finish();
  }

  Text cancelText() const override {
    switch (phase) {
      case Phase::Resolving:
        return conn.state() == QAbstractSocket::HostLookupState ? TextCode::HostLookupCanceled
                                                                : TextCode::ConnectionCanceled;
      case Phase::Sending: return TextCode::SendAborted;
      case Phase::ReadingHead: return TextCode::ReadlnAborted;
      case Phase::ReadingBody: return TextCode::CaptureAborted;
    }
    return {};
  }

  void onConnected() {
    if (finished) return;
    phase = Phase::Sending;
    if (q->onConnect) runHandler(q->onConnect);
    if (finished) return;  // cancelled or failed inside the handler
    if (d) {
      d->facts.peer = conn.peer();
      d->facts.requestSentNs = d->clock.nsecsElapsed();
    }
    conn.write(request);
    onBytesWritten();
  }

  void onBytesWritten() {
    if (!finished && phase == Phase::Sending && conn.pending() == 0) phase = Phase::ReadingHead;
  }

  void setTotal(std::int64_t bytes) {
    d->bytesTotal64 = bytes;
    d->bytesTotal = static_cast<std::int32_t>(std::min<std::int64_t>(bytes, std::numeric_limits<std::int32_t>::max()));
  }

  void consume(const char* data, qint64 n) {
    if (phase == Phase::Sending) phase = Phase::ReadingHead;  // the server did not wait
    if (d && d->facts.firstByteNs < 0) d->facts.firstByteNs = d->clock.nsecsElapsed();
    if (phase == Phase::ReadingBody) {
      countBody(data, n);
      return;
    }
    head.append(data, n);
    const qsizetype end = http::findHeadEnd(head, std::max<qsizetype>(0, headSearched - 2));
    headSearched = head.size();
    // Only the first bytes tell a headless reply; the whole head is parsed once it has ended.
    const bool headless =
        http::parseResponseHead(QByteArrayView(head).first(std::min<qsizetype>(head.size(), 5))).result ==
        http::HeadResult::Complete;
    if (end < 0 && !headless && head.size() < http::kMaxHeadBytes) return;
    const Rules& rules = d->rules;
    const http::HeadParse parse = http::parseResponseHead(head, rules.wideLengths);
    if (parse.result == http::HeadResult::Invalid) return fail(parse.error);
    if (parse.result == http::HeadResult::NeedMore) return;
    response = parse.head;
    // A status line without a three-digit code is as good as none.
    if (rules.requireStatusLine && (!response.hasStatusLine || response.status == 0)) {
      return fail(TextCode::NotHttp);
    }
    chunked = rules.decodeChunked && response.chunked;
    // The last chunk ends a chunked body; a Content-Length beside it means nothing.
    if (chunked) response.hasContentLength = false;
    setTotal(response.hasContentLength ? response.contentLength : 0);
    d->facts.status = response.status;
    d->facts.headBytes = parse.headLength;
    if (rules.maxRedirects > 0 && http::isRedirectStatus(response.status) && !response.location.isEmpty()) {
      location = response.location;
      redirected = true;
      return finish();
    }
    if (!http::isSuccessStatus(response)) return fail(asSaid(sjis::decode(response.statusLine)));
    d->facts.etag = response.etag;
    d->facts.lastModified = response.lastModified;
    if (d->rangeLength > 0) {
      const http::RangeReply range = http::checkRangeReply(response, d->rangeLength);
      if (range.kind == http::RangeReply::Kind::Mismatch) return fail(range.error);
      d->facts.rangeIgnored = range.kind == http::RangeReply::Kind::Ignored;
      d->facts.rangeClipped = range.kind == http::RangeReply::Kind::Clipped ||
                              (d->facts.rangeIgnored && range.resourceSize >= 0 && range.resourceSize < d->rangeLength);
      d->facts.resourceSize = range.resourceSize;
      countLimit = range.bytes;
      // Whole file of unknown length: where it closes is where the file ends.
      closeEndsRange = d->facts.rangeIgnored && range.resourceSize < 0;
      setTotal(range.bytes);
    } else {
      d->facts.resourceSize = resourceSizeOf(response);
    }
    phase = Phase::ReadingBody;
    const QByteArray whole = std::exchange(head, QByteArray());
    countBody(whole.constData() + parse.headLength, whole.size() - parse.headLength);
  }

  void countBody(const char* data, qint64 n) {
    if (chunked) {
      n = chunks.feed(QByteArrayView(data, n));
      if (chunks.failed()) return fail(TextCode::InvalidChunked);
    }
    // What follows the range (a server that ignores it sends the whole file) is not ours to count.
    if (countLimit >= 0) n = std::min<qint64>(n, countLimit - body);
    body += n;
    d->bytesReceived = body;
    if (d->recordTimeline && n > 0)
      d->facts.timeline.emplace_back(d->clock.nsecsElapsed() - d->facts.requestSentNs, body);
    if (countLimit >= 0 && body >= countLimit) return succeed();
    if (chunked && chunks.done()) return lastChunk();
    if (response.hasContentLength && body >= response.contentLength) return succeed();
    if (q && q->onBody && n > 0) runHandler([this] { q->onBody(body); });
  }

  // The last chunk came before the range was complete (else the body would have ended there).
  void lastChunk() {
    if (countLimit >= 0 && body < countLimit) {
      if (!closeEndsRange) return fail(incompleteText(body, countLimit));
      d->facts.rangeClipped = true;
    }
    setTotal(body);
    succeed();
  }

  // The connection ended, by the peer or with a socket error.
  void ended(const std::optional<Text>& failure) {
    if (finished) return;
    if (failure) return fail(*failure);
    if (phase != Phase::ReadingBody) {
      if (d && head.isEmpty()) d->closedWithoutResponse = true;
      return fail(TextCode::ConnectionReset);
    }
    // Only the last chunk ends a chunked body: a close before it cuts the file short.
    if (chunked) {
      return fail(countLimit >= 0 ? incompleteText(body, countLimit) : Text(TextCode::ChunkedIncomplete).arg(body));
    }
    if (countLimit >= 0 && body < countLimit) {
      if (closeEndsRange) {
        if (d) {
          setTotal(body);
          d->facts.rangeClipped = true;
        }
        return succeed();
      }
      return fail(incompleteText(body, countLimit));
    }
    if (response.hasContentLength && body < response.contentLength) {
      return fail(incompleteText(body, response.contentLength));
    }
    // A close-delimited body without a declared length: the window's total stays 0.
    if (d && !response.hasContentLength && countLimit < 0) d->bytesTotal64 = body;
    succeed();
  }
};

HttpClient::HttpClient(QObject* parent) : BlockingTransfer(parent), d(new Impl) {}

HttpClient::~HttpClient() {
  // A Get() still waiting on this client ends as if cancelled; it touches nothing of ours after.
  if (current_) {
    current_->fail(current_->cancelText());
    static_cast<Transfer*>(current_)->d = nullptr;
  }
  delete d;
}

void HttpClient::Get(const QString& url) {
  if (current_) throw PlatformError(TextCode::AlreadyConnected);
  ParsedUrl target = parseUrl(url, settings_.tlsAllowed);
  d->clock.start();
  wire_ = {};
  QPointer<HttpClient> self(this);
  QString current = url;
  int redirects = 0;
  for (;;) {
    d->facts = Facts();
    d->facts.finalUrl = current;
    d->facts.redirects = redirects;
    QByteArray location;
    const Hop hop = fetch(target, &location);
    if (hop == Hop::Abandoned) return;
    if (hop == Hop::Body) break;
    if (redirects == d->rules.maxRedirects) {
      throw PlatformError(Text(TextCode::TooManyRedirects).arg(d->rules.maxRedirects));
    }
    QString next = resolveLocation(current, location);
    if (!isHttpUrl(next)) throw PlatformError(TextCode::UnsupportedScheme);
    next = carryCredentials(url, next);
    const ParsedUrl nextTarget = parseUrl(next, settings_.tlsAllowed);
    if (target.secure && !nextTarget.secure) {
      throw PlatformError(TextCode::HttpsToHttp);
    }
    current = next;
    target = nextTarget;
    ++redirects;
  }
  if (self && onSuccess) onSuccess();
}

HttpClient::Hop HttpClient::fetch(const ParsedUrl& url, QByteArray* location) {
  d->bytesTotal = 0;
  d->bytesTotal64 = 0;
  d->bytesReceived = 0;
  d->closedWithoutResponse = false;

  const Endpoint target = endpointOf(url);
  Transfer t(target, d, this);
  t.request = http::requestHead(target, {.rangeLength = d->rangeLength, .credentials = d->rules.sendCredentials});

  TransferLimits limits;
  // One limit for the whole Get(), redirects and all.
  limits.start(
      connectTimeoutMs_, totalTimeoutMs_, static_cast<int>(std::max<qint64>(0, totalTimeoutMs_ - d->clock.elapsed())),
      TextCode::DownloadTimeout, [&t] { return t.phase == Transfer::Phase::Resolving; },
      [&t](const Text& message) { t.fail(message); });

  const bool alive = t.run(this, &current_);
  if (alive) wire_ += t.conn.wire();
  t.rethrowHandlerError();
  if (t.abandoned) return Hop::Abandoned;
  if (t.redirected) {
    if (!alive) throw PlatformError(t.cancelText());  // the client went while the reply came
    *location = t.location;
    return Hop::Redirect;
  }
  if (!t.succeeded) throw PlatformError(t.error.isEmpty() ? t.cancelText() : t.error);
  return Hop::Body;
}

bool HttpClient::closedWithoutResponse() const { return d->closedWithoutResponse; }

std::int32_t HttpClient::bytesTotal() const { return d->bytesTotal; }
std::int64_t HttpClient::bytesTotal64() const { return d->bytesTotal64; }
void HttpClient::setRules(const Rules& rules) { d->rules = rules; }
void HttpClient::setByteRange(std::int64_t length) { d->rangeLength = std::max<std::int64_t>(0, length); }
void HttpClient::setRecordTimeline(bool record) { d->recordTimeline = record; }
const HttpClient::Facts& HttpClient::facts() const { return d->facts; }
std::int64_t HttpClient::bytesReceived() const { return d->bytesReceived; }

}  // namespace qv
