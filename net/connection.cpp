/*
 * Wraps one transfer's socket, plain or TLS, and counts the bytes it moves on the wire. The
 * constructor picks the socket kind and wires its signals to the caller's callbacks. open() binds
 * as ConnectOptions say, then connects. Incoming data is drained into one heap buffer and handed
 * to onData, and writeBody() reuses that buffer for generated body bytes. close() snapshots
 * TCP_INFO and the leftover buffer counts so the wire counters stay valid once the socket is gone,
 * and life_ lets a lambda notice that a callback deleted this object.
 */
#include "net/connection.h"

#include <QNetworkProxy>
#include <QSslSocket>
#include <QStringList>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "net/tls.h"
#include "net/transfer.h"
#include "platform/errors.h"

namespace qv {

namespace {

// Large reads keep the per-call overhead small against loopback and fast lines alike; the same
// buffer makes the body pieces.
constexpr qint64 kReadChunk = 256 * 1024;
// Reads per readiness event: enough to keep up, few enough that timers and input still run.
constexpr int kReadsPerEvent = 16;
// Body made and handed over at a time, and the most that may wait in Qt's buffer: the kernel's
// own buffer holds the rest.
constexpr qint64 kBodyPiece = 64 * 1024;
// writeBody() keeps adding pieces while pending() is below this, so the queue can reach just under
// 320 KiB: 255 KiB waiting plus one 64 KiB piece.
constexpr qint64 kWriteWindow = 256 * 1024;

// TCP_INFO sets len to the bytes it filled, so a field counts only if it ends inside them. For
// example, an 8-byte field at offset 120 needs len of at least 128.
template <typename Field>
bool has(socklen_t len, std::size_t offset, const Field& field) {
  return len >= offset + sizeof field;
}

// Family::Any breaks out of the switch and falls through to AnyIPProtocol.
QAbstractSocket::NetworkLayerProtocol protocolOf(ConnectOptions::Family family) {
  switch (family) {
    case ConnectOptions::Family::IPv4: return QAbstractSocket::IPv4Protocol;
    case ConnectOptions::Family::IPv6: return QAbstractSocket::IPv6Protocol;
    case ConnectOptions::Family::Any: break;
  }
  return QAbstractSocket::AnyIPProtocol;
}

}  // namespace

// Refusing TLS also drops any configuration, so a later socket never receives stale extra CAs.
void TransferSettings::allowTls(bool allowed, const QList<QSslCertificate>& extraCas) {
  tlsAllowed = allowed;
  tls = allowed ? tlsTrusting(extraCas) : std::nullopt;
}

// Refuses https here, before any socket exists, when TLS was not allowed.
Endpoint TransferSettings::endpoint(const QString& url) const {
  Endpoint target = endpointOf(url);
  if (target.secure && !tlsAllowed) throw PlatformError(TextCode::TlsUnsupported);
  return target;
}

// Fields beyond what the kernel filled keep TcpInfo's defaults, for example -1 for bytesAcked. A
// socket without a descriptor gives nullopt.
std::optional<TcpInfo> readTcpInfo(qintptr fd) {
  if (fd < 0) return std::nullopt;
  tcp_info info{};
  socklen_t len = sizeof info;
  if (::getsockopt(int(fd), IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return std::nullopt;
  TcpInfo out;
  out.rttUs = info.tcpi_rtt;
  out.unacked = info.tcpi_unacked;
  out.totalRetrans = info.tcpi_total_retrans;
  if (has(len, offsetof(tcp_info, tcpi_bytes_acked), info.tcpi_bytes_acked)) {
    out.bytesAcked = std::int64_t(info.tcpi_bytes_acked);
  }
  if (has(len, offsetof(tcp_info, tcpi_bytes_received), info.tcpi_bytes_received)) {
    out.bytesReceived = std::int64_t(info.tcpi_bytes_received);
  }
  if (has(len, offsetof(tcp_info, tcpi_segs_in), info.tcpi_segs_in)) {
    out.segsOut = info.tcpi_segs_out;
    out.segsIn = info.tcpi_segs_in;
  }
  if (has(len, offsetof(tcp_info, tcpi_notsent_bytes), info.tcpi_notsent_bytes)) out.notsent = info.tcpi_notsent_bytes;
  if (has(len, offsetof(tcp_info, tcpi_rcv_ooopack), info.tcpi_rcv_ooopack)) out.outOfOrder = info.tcpi_rcv_ooopack;
  return out;
}

// NoProxy makes every transfer connect straight to the endpoint, whatever proxy the application
// sets.
Connection::Connection(const Endpoint& target, const TransferSettings& settings)
    : target_(target), settings_(settings), secure_(target.secure) {
  if (secure_) {
    socket_ = std::make_unique<QSslSocket>();
  } else {
    socket_ = std::make_unique<QTcpSocket>();
  }
  socket_->setProxy(QNetworkProxy::NoProxy);
  connectSignals();
}

// Disconnecting first keeps abort() from firing errorOccurred or disconnected into handlers during
// destruction.
Connection::~Connection() {
  socket_->disconnect();
  socket_->abort();
  // This may be inside one of the socket's signals: it goes once the event loop is back.
  socket_.release()->deleteLater();
}

void Connection::connectSignals() {
  QTcpSocket* s = socket_.get();
  auto* ssl = qobject_cast<QSslSocket*>(s);
  // onTcpConnected may delete this Connection, so the weak copy of life_ is checked before
  // touching members. Over TLS, ready waits for the encrypted signal.
  QObject::connect(s, &QTcpSocket::connected, s, [this] {
    const std::weak_ptr<int> alive = life_;
    if (onTcpConnected) onTcpConnected();
    if (alive.expired() || secure_ || closed_) return;
    ready_ = true;
    if (onReady) onReady();
  });
  if (ssl) {
    // Only set when extra CAs were given; otherwise Qt's default configuration applies.
    if (settings_.tls) ssl->setSslConfiguration(*settings_.tls);
    // The request goes out once the channel is encrypted: the handshake counts as connecting.
    QObject::connect(ssl, &QSslSocket::encrypted, ssl, [this] {
      if (closed_) return;
      ready_ = true;
      if (onReady) onReady();
    });
    // Any certificate error fails the transfer: it is never ignored.
    QObject::connect(ssl, &QSslSocket::sslErrors, ssl, [this](const QList<QSslError>& errors) {
      if (closed_) return;
      QStringList texts;
      for (const QSslError& e : errors) texts << e.errorString();
      close();
      if (onEnded) onEnded(Text(TextCode::CertificateError).arg(texts.join(QStringLiteral("; "))));
    });
    // Counts TLS records handed to the kernel; wireWritten() reports this for https.
    QObject::connect(ssl, &QSslSocket::encryptedBytesWritten, ssl, [this](qint64 n) {
      encryptedWritten_ += n;
      if (!closed_ && onWritable) onWritable();
    });
  }
  QObject::connect(s, &QTcpSocket::bytesWritten, s, [this] {
    if (!closed_ && onWritable) onWritable();
  });
  QObject::connect(s, &QTcpSocket::readyRead, s, [this] { readAvailable(); });
  QObject::connect(s, &QTcpSocket::errorOccurred, s, [this](QAbstractSocket::SocketError err) { ended(err); });
  // A peer close goes through the same path as a socket error; socketFailure() then decides, using
  // ready_, whether it is a failure text or nullopt.
  QObject::connect(s, &QTcpSocket::disconnected, s, [this] { ended(QAbstractSocket::RemoteHostClosedError); });
}

// With only an interface name, it binds to the family's wildcard address first, so that a
// descriptor exists for SO_BINDTODEVICE. Port 0 leaves the local port to the system.
bool Connection::applyOptions() {
  const ConnectOptions& o = settings_.connect;
  if (o.source.isNull() && o.interfaceName.isEmpty()) return true;
  QHostAddress local = o.source;
  if (local.isNull()) {
    local = QHostAddress(o.family == ConnectOptions::Family::IPv4   ? QHostAddress::AnyIPv4
                         : o.family == ConnectOptions::Family::IPv6 ? QHostAddress::AnyIPv6
                                                                    : QHostAddress::Any);
  }
  if (!socket_->bind(local, 0)) {
    failNow(asSaid(QStringLiteral("Cannot bind to %1: %2").arg(local.toString(), socket_->errorString())));
    return false;
  }
  if (o.interfaceName.isEmpty()) return true;
  const QByteArray name = o.interfaceName.toLocal8Bit();
  const qintptr fd = socket_->socketDescriptor();
  if (fd < 0 || ::setsockopt(int(fd), SOL_SOCKET, SO_BINDTODEVICE, name.constData(), socklen_t(name.size())) != 0) {
    const QString reason = fd < 0 ? QStringLiteral("no socket") : QString::fromLocal8Bit(std::strerror(errno));
    failNow(asSaid(QStringLiteral("Cannot use the interface %1: %2").arg(o.interfaceName, reason)));
    return false;
  }
  return true;
}

void Connection::open() { connectTo(nullptr); }
void Connection::open(const QHostAddress& address) { connectTo(&address); }

void Connection::connectTo(const QHostAddress* address) {
  if (!applyOptions()) return;
  const auto protocol = protocolOf(settings_.connect.family);
  // Plain reads go straight from the socket into our buffer, without Qt's copy.
  const QIODevice::OpenMode mode = secure_ ? QIODevice::ReadWrite : QIODevice::ReadWrite | QIODevice::Unbuffered;
  if (auto* ssl = qobject_cast<QSslSocket*>(socket_.get())) {
    // Connecting to an address keeps a name lookup out of the time; the certificate is still
    // checked against the name.
    if (address) {
      ssl->connectToHostEncrypted(address->toString(), target_.port, target_.host, mode, protocol);
    } else {
      ssl->connectToHostEncrypted(target_.host, target_.port, mode, protocol);
    }
  } else if (address) {
    socket_->connectToHost(*address, target_.port, mode);
  } else {
    socket_->connectToHost(target_.host, target_.port, mode, protocol);
  }
}

// close() comes before onEnded, so the handler sees a closed connection and a second failNow()
// does nothing.
void Connection::failNow(const Text& reason) {
  if (closed_) return;
  close();
  if (onEnded) onEnded(reason);
}

QHostAddress Connection::peer() const { return socket_->peerAddress(); }

// A refused write (n <= 0) is not counted. A partial write counts only the bytes taken.
void Connection::write(QByteArrayView bytes) {
  const qint64 n = socket_->write(bytes.data(), bytes.size());
  if (n > 0) written_ += n;
}

// For example, with total 100 KiB and sent 0, this writes a 64 KiB piece and then a 36 KiB piece
// if pending() stays under the window. It returns true with bytes left once the window fills;
// onWritable lets the caller resume.
bool Connection::writeBody(BodyGenerator& generator, std::int64_t& sent, std::int64_t total) {
  if (!buffer_) buffer_ = std::make_unique<char[]>(kReadChunk);
  while (!closed_ && sent < total && pending() < kWriteWindow) {
    const qint64 n = std::min<std::int64_t>(kBodyPiece, total - sent);
    generator.fill(buffer_.get(), n);
    const qint64 written = socket_->write(buffer_.get(), n);
    if (written <= 0) return false;
    written_ += written;
    sent += written;
  }
  return true;
}

// Sums the plaintext still queued in Qt and, over TLS, the encrypted bytes not yet written.
qint64 Connection::pending() const {
  if (closed_) return 0;
  const auto* ssl = qobject_cast<const QSslSocket*>(socket_.get());
  return socket_->bytesToWrite() + (ssl ? ssl->encryptedBytesToWrite() : 0);
}

// At most 16 reads of 256 KiB, so 4 MiB per event. Any remainder waits for the next readyRead.
void Connection::readAvailable() {
  if (!buffer_) buffer_ = std::make_unique<char[]>(kReadChunk);
  const std::weak_ptr<int> alive = life_;
  for (int i = 0; i < kReadsPerEvent && !closed_; ++i) {
    const qint64 n = socket_->read(buffer_.get(), kReadChunk);
    if (n > 0) {
      read_ += n;
      if (onData) onData(buffer_.get(), n);
      // onData may have deleted this Connection; returning at once avoids touching freed members.
      if (alive.expired()) return;
    } else {
      // A read of 0 means nothing more is available now; only a negative read ends the connection.
      if (n < 0) ended(socket_->error());
      return;
    }
  }
}

void Connection::ended(QAbstractSocket::SocketError err) {
  if (closed_) return;
  // The failure is worked out before close(), because abort() would change the socket's error and
  // state.
  const std::optional<Text> failure = socketFailure(*socket_, err, ready_);
  close();
  if (onEnded) onEnded(failure);
}

// TCP_INFO is read before abort(), while the descriptor still exists.
void Connection::close() {
  if (closed_) return;
  // What had come in but was not read, and what was handed over but never left, as they stand
  // when the connection goes: the line carried the one and not the other.
  info_ = readTcpInfo(socket_->socketDescriptor());
  // Asked only of a connected socket: Qt warns on stderr otherwise.
  const bool connected = socket_->state() == QAbstractSocket::ConnectedState;
  // Over TLS, Qt's buffers hold decrypted or not-yet-encrypted data, not wire bytes, so both
  // counts stay 0.
  leftUnread_ = secure_ || !connected ? 0 : std::max<qint64>(0, socket_->bytesAvailable());
  unsentAtClose_ = secure_ ? 0 : socket_->bytesToWrite();
  closed_ = true;
  socket_->disconnect();
  socket_->abort();
}

// While open it refreshes the snapshot; after close() it returns what close() saved.
std::optional<TcpInfo> Connection::lastInfo() const {
  if (!closed_) {
    if (auto info = readTcpInfo(socket_->socketDescriptor())) info_ = info;
  }
  return info_;
}

std::optional<TcpInfo> Connection::tcpInfo() const { return lastInfo(); }

std::int64_t Connection::wireRead() const {
  if (secure_) {
    const auto info = lastInfo();
    // The kernel's count includes TLS overhead and a FIN, so taking the larger of the two never
    // goes below what the socket delivered.
    if (info && info->bytesReceived >= 0) return std::max(read_, info->bytesReceived);
    return read_;
  }
  return read_ + leftUnread_;
}

std::int64_t Connection::wireWritten() const {
  if (secure_) return encryptedWritten_;
  // Bytes still in Qt's queue have not reached the kernel, so they are subtracted.
  return written_ - (closed_ ? unsentAtClose_ : socket_->bytesToWrite());
}

std::int64_t Connection::wireAcked() const {
  const auto info = lastInfo();
  // bytesAcked includes the SYN, so a value of 1001 yields 1000. A value below 1 or a missing
  // count gives -1.
  if (!info || info->bytesAcked < 1) return -1;
  return info->bytesAcked - 1;  // the SYN
}

}  // namespace qv
