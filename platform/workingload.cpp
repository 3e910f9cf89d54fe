#include "platform/workingload.h"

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
#include <memory>
#include <optional>
#include <vector>

#include "platform/bodygenerator.h"
#include "platform/endpoint.h"
#include "platform/errors.h"
#include "platform/httphead.h"
#include "platform/tls.h"
#include "platform/transfersocket.h"

namespace qv {

namespace {

constexpr qint64 kChunk = 64 * 1024;
constexpr qint64 kWriteWindow = 256 * 1024;
// What a transfer reserves of the allowance for its heads, and the least body worth a connection.
constexpr std::int64_t kHeadReserve = 1024;
constexpr std::int64_t kLeastPiece = 64 * 1024;

// The status of a reply's first line, 0 when it is not HTTP; nullopt while the line is incomplete.
std::optional<int> statusOf(const QByteArray& reply) {
  const qsizetype known = std::min<qsizetype>(reply.size(), 5);
  if (QByteArrayView(reply).first(known) != QByteArrayView("HTTP/").first(known)) return 0;
  const qsizetype eol = reply.indexOf('\n');
  if (eol < 0) return reply.size() > http::kMaxHeadBytes ? std::optional<int>(0) : std::nullopt;
  const QByteArray code = reply.left(eol).split(' ').value(1);
  bool ok = code.size() == 3;
  const int status = code.toInt(&ok);
  return ok ? status : 0;
}

}  // namespace

struct WorkingLoad::Flow {
  std::unique_ptr<QTcpSocket> socket;
  std::int64_t want = 0;   // body bytes asked for
  std::int64_t body = 0;   // body bytes received (download) or handed over (upload)
  std::int64_t moved = 0;  // heads and body over the line
  QByteArray head;         // the reply's head as far as it came
  qsizetype headEnd = -1;
  bool requestSent = false;
  bool ended = false;
  // Across the flow's transfers: its index, the bytes of its ended transfers, and how its last
  // one failed (HTTP status, or the socket's words).
  int index = 0;
  std::int64_t past = 0;
  int status = 0;
  QString error;
};

namespace {

std::optional<tcp_info> tcpInfo(const QTcpSocket* s) {
  if (!s) return std::nullopt;
  const qintptr fd = s->socketDescriptor();
  if (fd < 0) return std::nullopt;
  tcp_info info{};
  socklen_t len = sizeof info;
  if (::getsockopt(int(fd), IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return std::nullopt;
  // Fields the kernel did not fill stay zero.
  return info;
}

}  // namespace

struct WorkingLoad::Impl {
  WorkingLoad* q = nullptr;
  std::optional<Endpoint> target;
  Direction direction = Direction::Download;
  bool post = false;
  bool tlsAllowed = false;
  std::optional<QSslConfiguration> tls;
  std::int64_t allowance = 0;
  std::int64_t piece = 0;
  std::int64_t reserved = 0;  // asked for by running transfers, moved by ended ones
  std::int64_t moved = 0;
  int completed = 0;
  int failed = 0;
  bool running = false;
  int generation = 0;  // start() calls: a flow begun again belongs to the load that ended it
  std::vector<std::unique_ptr<Flow>> flows;
  BodyGenerator generator;
  std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kChunk);

  // A fresh connection for the flow's next transfer, if the allowance has room for one.
  void begin(Flow& f) {
    const std::int64_t want = std::min(piece, allowance - reserved - kHeadReserve);
    if (!running || want < kLeastPiece) return close(f);
    const int index = f.index;
    const std::int64_t past = f.past;
    f = Flow();
    f.index = index;
    f.past = past;
    f.socket = newTransferSocket(target->secure);
    f.want = want;
    reserved += want + kHeadReserve;
    QTcpSocket* s = f.socket.get();
    checkCertificates(*s, tls, [this, &f](const Text&) { end(f, false); });
    const auto ready = [this, &f] { send(f); };
    if (auto* ssl = qobject_cast<QSslSocket*>(s)) {
      QObject::connect(ssl, &QSslSocket::encrypted, s, ready);
      QObject::connect(ssl, &QSslSocket::encryptedBytesWritten, s, [this, &f] { pump(f); });
    } else {
      QObject::connect(s, &QTcpSocket::connected, s, ready);
      QObject::connect(s, &QTcpSocket::bytesWritten, s, [this, &f] { pump(f); });
    }
    QObject::connect(s, &QTcpSocket::readyRead, s, [this, &f] { read(f); });
    QObject::connect(s, &QTcpSocket::errorOccurred, s, [this, &f] { closed(f); });
    QObject::connect(s, &QTcpSocket::disconnected, s, [this, &f] { closed(f); });
    connectTransferSocket(*s, target->host, target->port, false);
  }

  void send(Flow& f) {
    const bool up = direction == Direction::Upload;
    QByteArray request =
        up ? (post ? "POST " : "PUT ") + target->requestPath + " HTTP/1.1\r\nHost: " + target->hostHeader +
                 "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(f.want) +
                 "\r\nConnection: close"
           : "GET " + target->requestPath + " HTTP/1.0\r\nHost: " + target->hostHeader +
                 "\r\nAccept: */*\r\nRange: bytes=0-" + QByteArray::number(f.want - 1);
    request += "\r\nUser-Agent: Quorvel\r\n\r\n";
    f.requestSent = true;
    f.socket->write(request);
    if (up) count(f, request.size());
    pump(f);
  }

  void pump(Flow& f) {
    if (direction != Direction::Upload || !f.requestSent || f.ended) return;
    const auto pending = [&f] {
      auto* ssl = qobject_cast<QSslSocket*>(f.socket.get());
      return f.socket->bytesToWrite() + (ssl ? ssl->encryptedBytesToWrite() : 0);
    };
    while (f.body < f.want && pending() < kWriteWindow) {
      const qint64 n = std::min<std::int64_t>(kChunk, f.want - f.body);
      generator.fill(buffer.get(), n);
      const qint64 written = f.socket->write(buffer.get(), n);
      if (written <= 0) return end(f, false);
      f.body += written;
      count(f, written);
    }
  }

  void read(Flow& f) {
    if (f.ended) return;
    if (direction == Direction::Upload) {
      f.head += f.socket->readAll();
      for (;;) {
        const auto status = statusOf(f.head);
        if (!status) return;
        if (*status < 100 || *status >= 200) {
          f.status = *status;
          return end(f, *status >= 200 && *status < 300);
        }
        // An interim reply (100 Continue) says nothing; the final one follows it.
        const qsizetype interim = http::findHeadEnd(f.head);
        if (interim < 0) return;
        f.head.remove(0, interim);
      }
    }
    while (!f.ended && f.socket->bytesAvailable() > 0) {
      const qint64 room = f.headEnd < 0 ? kChunk : std::min<std::int64_t>(kChunk, f.want - f.body);
      const qint64 n = f.socket->read(buffer.get(), room);
      if (n <= 0) return;
      count(f, n);
      if (f.headEnd >= 0) {
        f.body += n;
      } else {
        f.head.append(buffer.get(), n);
        if (const auto status = statusOf(f.head); status && (*status < 200 || *status >= 300)) {
          f.status = *status;
          return end(f, false);
        }
        f.headEnd = http::findHeadEnd(f.head);
        if (f.headEnd < 0) {
          if (f.head.size() > http::kMaxHeadBytes) end(f, false);
          continue;
        }
        f.body += f.head.size() - f.headEnd;
      }
      // A server that ignores the range is cut off at the count asked for.
      if (f.body >= f.want) end(f, true);
    }
  }

  void closed(Flow& f) {
    if (!f.ended && f.socket) f.error = f.socket->errorString();
    // A download without a length ends with its connection; anything else that closes failed.
    end(f, direction == Direction::Download && f.headEnd >= 0);
  }

  void count(Flow& f, std::int64_t n) {
    f.moved += n;
    moved += n;
  }

  void end(Flow& f, bool ok) {
    if (f.ended) return;
    f.ended = true;
    reserved += f.moved - (f.want + kHeadReserve);
    f.past += f.moved;
    f.moved = 0;
    ok ? ++completed : ++failed;
    release(f);
    if (!ok) {
      if (q->onFlowFailed) {
        const QString said = f.status > 0        ? QStringLiteral("HTTP %1").arg(f.status)
                             : f.error.isEmpty() ? QStringLiteral("The connection ended")
                                                 : f.error;
        q->onFlowFailed(f.index, asSaid(said), f.status);
      }
      return close(f);
    }
    // Begun again once the ended socket's signal has returned, unless the load was started anew.
    QTimer::singleShot(0, q, [this, &f, at = generation] {
      if (at == generation) begin(f);
    });
  }

  // The socket goes once the event loop is back: this may be inside one of its signals.
  void release(Flow& f) {
    if (!f.socket) return;
    f.socket->disconnect();
    f.socket->abort();
    f.socket.release()->deleteLater();
  }

  void close(Flow& f) {
    f.ended = true;
    release(f);
    const bool anyLeft =
        std::any_of(flows.begin(), flows.end(), [](const std::unique_ptr<Flow>& g) { return bool(g->socket); });
    if (anyLeft || !running) return;
    running = false;
    if (q->onEnded) q->onEnded();
  }
};

WorkingLoad::WorkingLoad(QObject* parent) : QObject(parent), d(new Impl) {
  d->q = this;
  d->generator.state = QRandomGenerator::global()->generate64();
}

WorkingLoad::~WorkingLoad() {
  d->running = false;
  for (auto& f : d->flows) d->release(*f);
  delete d;
}

void WorkingLoad::setTlsAllowed(bool allowed, const QList<QSslCertificate>& extraCas) {
  d->tlsAllowed = allowed;
  d->tls = allowed ? tlsTrusting(extraCas) : std::nullopt;
}

void WorkingLoad::setUploadPost(bool post) { d->post = post; }

void WorkingLoad::start(const QString& url, Direction direction, int flows, std::int64_t allowance,
                        std::int64_t piece) {
  Endpoint target = endpointOf(url);
  if (target.secure && !d->tlsAllowed) throw PlatformError(TextCode::TlsUnsupported);
  stop();
  d->target = std::move(target);
  d->direction = direction;
  d->allowance = allowance;
  d->piece = piece;
  d->reserved = d->moved = 0;
  d->completed = d->failed = 0;
  d->flows.clear();
  ++d->generation;
  d->running = true;
  for (int i = 0; i < std::max(1, flows); ++i) {
    d->flows.push_back(std::make_unique<Flow>());
    d->flows.back()->index = i;
  }
  for (auto& f : d->flows) d->begin(*f);
}

int WorkingLoad::addFlow() {
  if (!d->running) return -1;
  d->flows.push_back(std::make_unique<Flow>());
  Flow& f = *d->flows.back();
  f.index = static_cast<int>(d->flows.size()) - 1;
  d->begin(f);
  return f.index;
}

int WorkingLoad::flowCount() const { return static_cast<int>(d->flows.size()); }

std::int64_t WorkingLoad::flowBytes(int flow) const {
  if (flow < 0 || flow >= flowCount()) return 0;
  const Flow& f = *d->flows[static_cast<std::size_t>(flow)];
  if (d->direction == Direction::Upload && !f.ended) {
    // What the peer's kernel took, not what waits in ours; the SYN counts as one.
    if (const auto info = tcpInfo(f.socket.get()); info && info->tcpi_bytes_acked > 0) {
      return f.past + std::min<std::int64_t>(f.moved, static_cast<std::int64_t>(info->tcpi_bytes_acked) - 1);
    }
  }
  return f.past + f.moved;
}

std::optional<WorkingLoad::TcpStats> WorkingLoad::tcpStats(int flow) const {
  if (flow < 0 || flow >= flowCount()) return std::nullopt;
  const Flow& f = *d->flows[static_cast<std::size_t>(flow)];
  if (f.ended) return std::nullopt;
  const auto info = tcpInfo(f.socket.get());
  if (!info) return std::nullopt;
  TcpStats t;
  t.rttUs = info->tcpi_rtt;
  t.segsOut = info->tcpi_segs_out;
  t.totalRetrans = info->tcpi_total_retrans;
  t.segsIn = info->tcpi_segs_in;
  t.outOfOrder = info->tcpi_rcv_ooopack;
  return t;
}

void WorkingLoad::stop() {
  d->running = false;
  for (auto& f : d->flows) {
    f->ended = true;
    d->release(*f);
  }
}

bool WorkingLoad::running() const { return d->running; }
std::int64_t WorkingLoad::bytesMoved() const { return d->moved; }
int WorkingLoad::completed() const { return d->completed; }
int WorkingLoad::failed() const { return d->failed; }

}  // namespace qv
