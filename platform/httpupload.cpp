/*
 * Uploads a generated body of a given size by PUT or POST over HTTP/1.1 and measures how the
 * kernel acknowledged it. Put() builds the head, wires the socket's signals to a Transfer on its
 * own stack, and runs its nested event loop; pump() writes generated chunks while the queued bytes
 * stay under kWriteWindow. A timer samples TCP_INFO through readSendState and records the
 * acknowledged wire bytes over time, and after the loop wireToBody converts them to body bytes.
 * The server's status line decides the outcome, and success also requires every body byte to be
 * sent and acknowledged.
 */
#include "platform/httpupload.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "platform/bodygenerator.h"
#include "platform/endpoint.h"
#include "platform/errors.h"
#include "platform/httphead.h"
#include "platform/tls.h"
#include "platform/transfersocket.h"

namespace qv {

namespace {

// Pieces of body made and handed over at a time, and the most that may wait in Qt's buffer: the
// kernel's own buffer holds the rest, and the acknowledged count tells what left it.
constexpr qint64 kChunk = 64 * 1024;
constexpr qint64 kWriteWindow = 256 * 1024;

// What the kernel knows about the connection's sending side.
struct SendState {
  std::uint64_t acked = 0;    // tcpi_bytes_acked: the SYN and every byte acknowledged
  std::int64_t rttUs = 0;     // tcpi_rtt
  bool allAcked = false;      // nothing unsent in the kernel and nothing in flight
  bool notsentKnown = false;  // tcpi_notsent_bytes is there (Linux 4.6 on)
};

// Linux only. Gives nullopt for an invalid descriptor, for a getsockopt failure, or when the
// kernel's tcp_info is too short to include tcpi_bytes_acked.
std::optional<SendState> readSendState(qintptr fd) {
  if (fd < 0) return std::nullopt;
  tcp_info info{};
  socklen_t len = sizeof info;
  if (::getsockopt(int(fd), IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return std::nullopt;
  if (len < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) return std::nullopt;
  SendState s;
  s.acked = info.tcpi_bytes_acked;
  s.rttUs = info.tcpi_rtt;
  // Older kernels return a shorter struct, so the field counts only if the returned length covers
  // it.
  s.notsentKnown = len >= offsetof(tcp_info, tcpi_notsent_bytes) + sizeof info.tcpi_notsent_bytes;
  s.allAcked = info.tcpi_unacked == 0 && (!s.notsentKnown || info.tcpi_notsent_bytes == 0);
  return s;
}

}  // namespace

struct HttpUpload::Impl {
  Transfer* current = nullptr;
  Method method = Method::Put;
  bool tlsAllowed = false;
  std::optional<QSslConfiguration> tls;
  int connectTimeoutMs = 0;
  int totalTimeoutMs = 0;
  // Five milliseconds unless setSampleInterval changes it; Put() raises anything below 1 to 1.
  int sampleIntervalMs = 5;
  Facts facts;
  QElapsedTimer clock;
  BodyGenerator generator;
  std::unique_ptr<char[]> buffer;
};

struct HttpUpload::Transfer : TransferBase {
  // tls is null for plain http; pending() and the handshake wiring test it.
  explicit Transfer(bool secure) : TransferBase(secure), tls(qobject_cast<QSslSocket*>(owned.get())) {}

  HttpUpload::Impl* d = nullptr;
  HttpUpload* q = nullptr;
  QSslSocket* tls;
  QTimer sampler;
  bool connected = false;
  bool requestStarted = false;
  QByteArray request;  // the head
  std::int64_t total = 0;
  std::int64_t sent = 0;
  QByteArray reply;
  // Acknowledged bytes before the request, and the wire bytes acknowledged since at each sample
  // (turned into body bytes when the upload ends).
  std::optional<std::uint64_t> ackBase;
  // -1 until the first sample; only growth past it adds a timeline entry.
  std::int64_t lastWire = -1;

  void stopping() override { sampler.stop(); }

  // Counts the encrypted queue too, so the write window limits bytes headed for the wire and not
  // only plaintext.
  qint64 pending() const { return socket.bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0); }

  // Over TLS this runs on encrypted, so the handshake counts as connecting.
  void onConnected() {
    if (finished) return;
    connected = true;
    d->facts.peer = socket.peerAddress();
    if (q->onConnect) runHandler(q->onConnect);
    if (finished) return;
    // The acknowledged count is read before the request goes out, so the SYN is taken off: with
    // acked at 1 here, later counts minus 1 are request bytes on the wire.
    if (const auto s = readSendState(socket.socketDescriptor())) ackBase = s->acked;
    d->facts.requestStartNs = d->clock.nsecsElapsed();
    requestStarted = true;
    socket.write(request);
    // Sampling starts only when the kernel's count was readable.
    if (ackBase) sampler.start();
    pump();
  }

  void pump() {
    if (finished || !requestStarted) return;
    // With total 200 KiB and an empty queue, chunks of 64, 64, 64 and 8 KiB are written in one
    // pass; after that, each bytesWritten refills the queue.
    while (sent < total && pending() < kWriteWindow) {
      const qint64 n = std::min<std::int64_t>(kChunk, total - sent);
      d->generator.fill(d->buffer.get(), n);
      const qint64 written = socket.write(d->buffer.get(), n);
      if (written <= 0) return fail(asSaid(socket.errorString()));
      sent += written;
      d->facts.bodySent = sent;
    }
  }

  // Appends a timeline entry when the acknowledged count grew; returns the kernel's state.
  std::optional<SendState> sample(std::int64_t atNs = -1) {
    const auto s = readSendState(socket.socketDescriptor());
    if (!s || !ackBase) return s;
    const std::int64_t wire = std::int64_t(s->acked - *ackBase);
    // Records only growth; rttUs stays parallel to timeline, one entry each.
    if (wire > lastWire && wire > 0) {
      d->facts.timeline.emplace_back((atNs >= 0 ? atNs : d->clock.nsecsElapsed()) - d->facts.requestStartNs, wire);
      d->facts.rttUs.push_back(s->rttUs);
    }
    lastWire = std::max(lastWire, wire);
    return s;
  }

  // Wire bytes to body bytes: the head comes off the front; over TLS each wire byte carries a
  // little less than one request byte, in the proportion the whole upload showed.
  void wireToBody(std::int64_t wireTotal) {
    const std::int64_t head = d->facts.headBytes;
    // Example: head 200, total 10000, TLS wire total 10500 gives scale 10200/10500 ≈ 0.971, so a
    // sample of 5000 wire bytes becomes 4857 request bytes, which is 4657 body bytes.
    const double scale = tls && wireTotal > 0 ? double(head + total) / double(wireTotal) : 1.0;
    auto& timeline = d->facts.timeline;
    auto& rtt = d->facts.rttUs;
    size_t kept = 0;
    for (size_t i = 0; i < timeline.size(); ++i) {
      const auto request = static_cast<std::int64_t>(double(timeline[i].second) * scale + 0.5);
      const std::int64_t body = std::clamp<std::int64_t>(request - head, 0, total);
      // Samples that saw only the head acknowledged, or nothing new of the body, say nothing.
      if ((body == 0 && total > 0) || (kept > 0 && body <= timeline[kept - 1].second)) continue;
      timeline[kept] = {timeline[i].first, body};
      rtt[kept] = rtt[i];
      ++kept;
    }
    timeline.resize(kept);
    rtt.resize(kept);
  }

  void onReadyRead() {
    if (finished) return;
    reply += socket.readAll();
    const Text notHttp = TextCode::UploadNotHttp;
    for (;;) {
      const qsizetype known = std::min<qsizetype>(reply.size(), 5);
      // Compares only as many bytes as have arrived against "HTTP/", so a reply split after two
      // bytes is not refused too early.
      if (QByteArrayView(reply).first(known) != QByteArrayView("HTTP/").first(known)) return fail(notHttp);
      const qsizetype eol = reply.indexOf('\n');
      if (eol < 0) {
        // A first line still without an end after kMaxHeadBytes fails the transfer.
        if (reply.size() > http::kMaxHeadBytes) fail(notHttp);
        return;
      }
      QByteArray line = reply.left(eol);
      if (line.endsWith('\r')) line.chop(1);
      const QList<QByteArray> parts = line.split(' ');
      const QByteArray code = parts.value(1);
      // The code is the second space-separated field and must be exactly three ASCII digits.
      bool ok = code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
      const int status = ok ? code.toInt() : 0;
      if (!ok) return fail(notHttp);
      if (status < 200) {
        // An interim reply (100 Continue) says nothing about the body; the final one follows it.
        const qsizetype end = http::findHeadEnd(reply);
        if (end < 0) {
          if (reply.size() > http::kMaxHeadBytes) fail(notHttp);
          return;
        }
        // Drops the interim head and loops to parse whatever follows it as the next reply.
        reply.remove(0, end);
        continue;
      }
      return answered(status, line);
    }
  }

  void answered(int status, const QByteArray& line) {
    d->facts.statusLineNs = d->clock.nsecsElapsed();
    d->facts.status = status;
    d->facts.statusLine = line;
    // An acknowledgement that came after the last timer sample shows here.
    const auto state = sample(d->facts.statusLineNs);
    const QString shown = QString::fromLatin1(line);
    if (status >= 300) return fail(Text(TextCode::UploadRefused).arg(shown));
    // The reply carries the acknowledgement of everything the server had received, so a server
    // that answers after the whole body leaves nothing unacknowledged here.
    const bool whole = sent == total && pending() == 0 && (!state || state->allAcked);
    if (!whole) {
      // The body bytes the kernel saw acknowledged, clamped to 0..total; without kernel data, the
      // bytes handed to the socket.
      const std::int64_t arrived =
          state && ackBase ? std::clamp<std::int64_t>(lastWire - d->facts.headBytes, 0, total) : sent;
      return fail(Text(TextCode::UploadAnsweredEarly).arg(shown).arg(arrived).arg(total));
    }
    succeeded = true;
    finish();
  }

  void ended(QAbstractSocket::SocketError err) {
    if (finished) return;
    // socketFailure decides first; a close it does not report fails with the sent and total
    // counts.
    if (const auto failure = socketFailure(socket, err, connected)) return fail(*failure);
    fail(Text(TextCode::UploadConnectionEnded).arg(sent).arg(total));
  }
};

HttpUpload::HttpUpload(QObject* parent) : QObject(parent), d(new Impl) {
  // Each instance seeds its generator from the global random generator.
  d->generator.state = QRandomGenerator::global()->generate64();
}

HttpUpload::~HttpUpload() {
  if (d->current) {
    d->current->fail(TextCode::UploadCanceled);
    d->current->d = nullptr;
  }
  delete d;
}

void HttpUpload::Put(const QString& url, std::int64_t bodyBytes) {
  if (d->current) throw PlatformError(TextCode::UploadRunning);
  const Endpoint target = endpointOf(url);
  // An https URL needs setTlsAllowed(true); the check comes before any state is reset.
  if (target.secure && !d->tlsAllowed) throw PlatformError(TextCode::TlsUnsupported);
  if (bodyBytes < 0) throw PlatformError(TextCode::InvalidUploadSize);
  d->facts = Facts();
  d->facts.bodyBytes = bodyBytes;
  d->clock.start();
  if (!d->buffer) d->buffer = std::make_unique<char[]>(kChunk);

  Transfer t(target.secure);
  t.d = d;
  t.q = this;
  t.total = bodyBytes;
  // Connection: close and an exact Content-Length; the head's size is kept in headBytes so
  // wireToBody can take it off the acknowledged bytes.
  t.request = (d->method == Method::Post ? "POST " : "PUT ") + target.requestPath +
              " HTTP/1.1\r\nHost: " + target.hostHeader +
              "\r\nUser-Agent: Quorvel\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
              QByteArray::number(bodyBytes) + "\r\nConnection: close\r\n\r\n";
  d->facts.headBytes = t.request.size();

  // For TLS only the time is recorded here; the request waits for encrypted.
  QObject::connect(&t.socket, &QTcpSocket::connected, &t.socket, [&t, this] {
    d->facts.connectedNs = d->clock.nsecsElapsed();
    if (!t.tls) t.onConnected();
  });
  if (t.tls) {
    QObject::connect(t.tls, &QSslSocket::encrypted, t.tls, [&t, this] {
      d->facts.encryptedNs = d->clock.nsecsElapsed();
      t.onConnected();
    });
    // A problem reported through this callback fails the transfer.
    checkCertificates(*t.tls, d->tls, [&t](const Text& message) { t.fail(message); });
    // pending() counts the encrypted queue, so its draining must also refill the window.
    QObject::connect(t.tls, &QSslSocket::encryptedBytesWritten, t.tls, [&t] { t.pump(); });
  }
  QObject::connect(&t.socket, &QTcpSocket::bytesWritten, &t.socket, [&t] { t.pump(); });
  QObject::connect(&t.socket, &QTcpSocket::readyRead, &t.socket, [&t] { t.onReadyRead(); });
  QObject::connect(&t.socket, &QTcpSocket::errorOccurred, &t.socket,
                   [&t](QAbstractSocket::SocketError err) { t.ended(err); });
  QObject::connect(&t.socket, &QTcpSocket::disconnected, &t.socket,
                   [&t] { t.ended(QAbstractSocket::RemoteHostClosedError); });

  t.sampler.setTimerType(Qt::PreciseTimer);
  t.sampler.setInterval(std::max(1, d->sampleIntervalMs));
  QObject::connect(&t.sampler, &QTimer::timeout, &t.socket, [&t] { t.sample(); });

  TransferLimits limits;
  // The first lambda tells the limits whether the request has not yet started; the second fails
  // the transfer with the limit's message.
  limits.start(
      d->connectTimeoutMs, d->totalTimeoutMs, d->totalTimeoutMs, TextCode::UploadTimeout,
      [&t] { return !t.requestStarted; }, [&t](const Text& message) { t.fail(message); });

  QPointer<HttpUpload> self(this);
  d->current = &t;
  connectTransferSocket(t.socket, target.host, target.port, false);
  if (!t.finished) t.loop.exec();
  if (self) d->current = nullptr;
  t.socket.disconnect();
  t.socket.abort();

  // On success lastWire is the wire total for the TLS scale; otherwise 0 keeps the scale at 1. It
  // is skipped when the upload object was deleted.
  if (self) t.wireToBody(t.succeeded ? t.lastWire : 0);

  // Same order as the download: a handler's exception, then a quiet abandon, then a failure.
  if (t.handlerError) std::rethrow_exception(t.handlerError);
  if (t.abandoned) return;
  if (!t.succeeded) throw PlatformError(t.error.isEmpty() ? Text(TextCode::UploadCanceled) : t.error);
}

void HttpUpload::Cancel() {
  if (d->current) d->current->fail(TextCode::UploadCanceled);
}

void HttpUpload::Abandon() {
  if (!d->current || d->current->finished) return;
  d->current->abandoned = true;
  d->current->finish();
}

void HttpUpload::setMethod(Method method) { d->method = method; }

void HttpUpload::setTlsAllowed(bool allowed, const QList<QSslCertificate>& extraCas) {
  d->tlsAllowed = allowed;
  // tlsTrusting is consulted only when TLS is allowed; otherwise no configuration is kept.
  d->tls = allowed ? tlsTrusting(extraCas) : std::nullopt;
}

void HttpUpload::setTimeouts(int connectMs, int totalMs) {
  d->connectTimeoutMs = connectMs;
  d->totalTimeoutMs = totalMs;
}

void HttpUpload::setSampleInterval(int ms) { d->sampleIntervalMs = ms; }

const HttpUpload::Facts& HttpUpload::facts() const { return d->facts; }

}  // namespace qv
