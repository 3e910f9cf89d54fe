/*
 * Runs one blocking PUT or POST of generated bytes and measures how the server took them. Put
 * builds the head, arms the time limits and runs a Transfer, whose connection callbacks then drive
 * everything. Once connected, the head and body are written as the socket allows, a precise timer
 * samples the acknowledged-byte count into a timeline, and the first final status line decides the
 * outcome. Success needs the whole body written and, where the connection reports it,
 * acknowledged; the timeline's wire counts are then turned into body bytes. Facts are reset at
 * each Put and time everything from its start.
 */
#include "net/httpupload.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <optional>

#include "net/bodygenerator.h"
#include "net/endpoint.h"
#include "net/httphead.h"
#include "net/transfer.h"
#include "platform/errors.h"

namespace qv {

struct HttpUpload::Impl {
  Method method = Method::Put;
  // Sampling period of the acknowledgement timer in ms; a transfer raises values below 1 to 1.
  int sampleIntervalMs = 5;
  Facts facts;
  QElapsedTimer clock;
  BodyGenerator generator;
};

struct HttpUpload::Transfer : TransferBase {
  Transfer(const Endpoint& target, HttpUpload::Impl* impl, HttpUpload* upload)
      : TransferBase(target, upload->settings_), d(impl), q(upload) {
    // Connection times count from the clock started in Put.
    conn.onTcpConnected = [this] { d->facts.connectedNs = d->clock.nsecsElapsed(); };
    conn.onReady = [this] {
      // encryptedNs is set only for a secure connection.
      if (conn.secure()) d->facts.encryptedNs = d->clock.nsecsElapsed();
      onConnected();
    };
    conn.onWritable = [this] { pump(); };
    conn.onData = [this](const char* data, qint64 n) {
      // Reply bytes are kept until a complete final status line can be read; finalStatusLine
      // removes interim heads from the front.
      reply.append(data, n);
      onReply();
    };
    conn.onEnded = [this](const std::optional<Text>& failure) { ended(failure); };
    sampler.setTimerType(Qt::PreciseTimer);
    sampler.setInterval(std::max(1, d->sampleIntervalMs));
    QObject::connect(&sampler, &QTimer::timeout, &sampler, [this] { sample(); });
  }

  HttpUpload::Impl* d = nullptr;
  HttpUpload* q = nullptr;
  QTimer sampler;
  bool connected = false;
  bool requestStarted = false;
  QByteArray request;  // the head
  std::int64_t total = 0;
  std::int64_t sent = 0;
  QByteArray reply;
  // Acknowledged bytes before the request, and the wire bytes acknowledged since at each sample
  // (turned into body bytes when the upload ends).
  std::optional<std::int64_t> ackBase;
  // -1 marks that no sample has been taken yet.
  std::int64_t lastWire = -1;

  Text cancelText() const override { return TextCode::UploadCanceled; }
  void stopping() override { sampler.stop(); }

  void onConnected() {
    if (finished) return;
    connected = true;
    d->facts.peer = conn.peer();
    // finished is checked again after the handler, so a handler that ended the transfer stops it
    // before any byte is sent.
    if (q->onConnect) runHandler(q->onConnect);
    if (finished) return;
    // The base is taken before the head is written, so later counts cover only this request.
    // Without acknowledgement counts the sampler never starts and no timeline is kept.
    if (const auto s = conn.tcpInfo(); s && s->bytesAcked >= 0) ackBase = s->bytesAcked;
    d->facts.requestStartNs = d->clock.nsecsElapsed();
    requestStarted = true;
    conn.write(request);
    if (ackBase) sampler.start();
    pump();
  }

  void pump() {
    if (finished || !requestStarted) return;
    // A write error fails the upload with the connection's own error text.
    if (!conn.writeBody(d->generator, sent, total)) return fail(asSaid(conn.errorString()));
    d->facts.bodySent = sent;
  }

  // Appends a timeline entry when the acknowledged count grew; returns the kernel's state.
  std::optional<TcpInfo> sample(std::int64_t atNs = -1) {
    const auto s = conn.tcpInfo();
    // Without a base or a readable count, the state is still returned but nothing is recorded.
    if (!s || !ackBase || s->bytesAcked < 0) return s;
    const std::int64_t wire = s->bytesAcked - *ackBase;
    // Only growth is recorded, timed from the request start; samples reading 0, 1400, 1400 and
    // 2800 add two entries.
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
    // Over TLS, with a 200-byte head, a 10000-byte body and 10500 wire bytes, an entry of 5250
    // wire bytes becomes 5100 request bytes and 4900 body bytes. Plain connections use a scale of
    // 1.
    const double scale = conn.secure() && wireTotal > 0 ? double(head + total) / double(wireTotal) : 1.0;
    auto& timeline = d->facts.timeline;
    auto& rtt = d->facts.rttUs;
    size_t kept = 0;
    for (size_t i = 0; i < timeline.size(); ++i) {
      const auto request = static_cast<std::int64_t>(double(timeline[i].second) * scale + 0.5);
      const std::int64_t body = std::clamp<std::int64_t>(request - head, 0, total);
      // Samples that saw only the head acknowledged, or nothing new of the body, say nothing.
      if ((body == 0 && total > 0) || (kept > 0 && body <= timeline[kept - 1].second)) continue;
      // Compacts in place and keeps rttUs aligned with the timeline entries.
      timeline[kept] = {timeline[i].first, body};
      rtt[kept] = rtt[i];
      ++kept;
    }
    timeline.resize(kept);
    rtt.resize(kept);
  }

  void onReply() {
    if (finished) return;
    // A reply still short of a complete final status line is left for the next data.
    const http::StatusLine status = http::finalStatusLine(reply);
    if (status.result == http::HeadResult::Invalid) return fail(TextCode::UploadNotHttp);
    if (status.result == http::HeadResult::Complete) answered(status.status, status.line);
  }

  void answered(int status, const QByteArray& line) {
    d->facts.statusLineNs = d->clock.nsecsElapsed();
    d->facts.status = status;
    d->facts.statusLine = line;
    // An acknowledgement that came after the last timer sample shows here.
    const auto state = sample(d->facts.statusLineNs);
    const QString shown = QString::fromLatin1(line);
    // A status of 300 or above fails with the server's status line.
    if (status >= 300) return fail(Text(TextCode::UploadRefused).arg(shown));
    // The reply carries the acknowledgement of everything the server had received, so a server
    // that answers after the whole body leaves nothing unacknowledged here.
    const bool allAcked = state && state->unacked == 0 && state->notsent <= 0;
    // Success needs three things: every body byte handed to the connection, nothing still pending
    // in it, and, where the state is readable, nothing unacknowledged or unsent.
    const bool whole = sent == total && conn.pending() == 0 && (!state || allAcked);
    if (!whole) {
      // The arrival count in the error comes from the sampled acknowledgements where there are
      // any, else from the bytes written.
      const std::int64_t arrived =
          state && ackBase ? std::clamp<std::int64_t>(lastWire - d->facts.headBytes, 0, total) : sent;
      return fail(Text(TextCode::UploadAnsweredEarly).arg(shown).arg(arrived).arg(total));
    }
    succeeded = true;
    finish();
  }

  void ended(const std::optional<Text>& failure) {
    if (finished) return;
    if (failure) return fail(*failure);
    // A clean close before any final status line still fails, naming the body bytes sent and the
    // total.
    fail(Text(TextCode::UploadConnectionEnded).arg(sent).arg(total));
  }
};

HttpUpload::HttpUpload(QObject* parent) : BlockingTransfer(parent), d(new Impl) {
  // Seeds the body generator from the global random source.
  d->generator.state = QRandomGenerator::global()->generate64();
}

HttpUpload::~HttpUpload() {
  // A transfer still running is failed and detached from Impl, which is freed just after.
  if (current_) {
    current_->fail(TextCode::UploadCanceled);
    static_cast<Transfer*>(current_)->d = nullptr;
  }
  delete d;
}

void HttpUpload::Put(const QString& url, std::int64_t bodyBytes) {
  // A Put started from inside a running one, for example from a handler, is refused.
  if (current_) throw PlatformError(TextCode::UploadRunning);
  const Endpoint target = settings_.endpoint(url);
  if (bodyBytes < 0) throw PlatformError(TextCode::InvalidUploadSize);
  d->facts = Facts();
  d->facts.bodyBytes = bodyBytes;
  wire_ = {};
  // All times in Facts count from here.
  d->clock.start();

  Transfer t(target, d, this);
  t.total = bodyBytes;
  t.request =
      http::requestHead(target, {.method = d->method == Method::Post ? "POST" : "PUT", .bodyLength = bodyBytes});
  d->facts.headBytes = t.request.size();

  // Expired limits fail the transfer with their message; the predicate tells them whether the
  // request has yet to start.
  TransferLimits limits;
  limits.start(
      connectTimeoutMs_, totalTimeoutMs_, totalTimeoutMs_, TextCode::UploadTimeout, [&t] { return !t.requestStarted; },
      [&t](const Text& message) { t.fail(message); });

  if (t.run(this, &current_)) {
    // On success the last acknowledged count is the total for the scale; otherwise 0 keeps the
    // scale at 1.
    t.wireToBody(t.succeeded ? t.lastWire : 0);
    wire_ = t.conn.wire();
  }
  // Order matters. A handler's exception is rethrown first, then an abandoned transfer returns
  // quietly, and only then does a failure throw, using UploadCanceled when no message was set.
  t.rethrowHandlerError();
  if (t.abandoned) return;
  if (!t.succeeded) throw PlatformError(t.error.isEmpty() ? Text(TextCode::UploadCanceled) : t.error);
}

void HttpUpload::setMethod(Method method) { d->method = method; }

void HttpUpload::setSampleInterval(int ms) { d->sampleIntervalMs = ms; }

const HttpUpload::Facts& HttpUpload::facts() const { return d->facts; }

}  // namespace qv
