#pragma once
// The socket of one transfer, whoever makes it: plain or TLS (never through a proxy), connected the
// way ConnectOptions say, its errors turned into the transfers' messages, its body written as fast
// as the socket drains, and the bytes it moved counted as the line carried them.
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QTcpSocket>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "net/bodygenerator.h"
#include "net/endpoint.h"
#include "platform/text.h"

namespace qv {

// How a transfer's socket reaches the server, the same for every transfer of a run.
struct ConnectOptions {
  enum class Family { Any, IPv4, IPv6 };
  Family family = Family::Any;
  QString interfaceName = {};  // SO_BINDTODEVICE; empty: the routing table's choice
  QHostAddress source = {};    // bound before connecting; null: the system's choice
};

// What every kind of transfer is told alike: whether https is allowed and whom it trusts, and how
// its sockets connect.
struct TransferSettings {
  bool tlsAllowed = false;
  std::optional<QSslConfiguration> tls;  // set when extra CAs are trusted
  ConnectOptions connect;

  // https through Qt's TLS backend, checked against the system's CA store and `extraCas`.
  void allowTls(bool allowed, const QList<QSslCertificate>& extraCas = {});
  // endpointOf(url), and "HTTP Secure Socket is not supported" for https without TLS allowed.
  Endpoint endpoint(const QString& url) const;
};

// What a caller sets alike on every kind of transfer (download, upload, load, probes).
class TransferUser : public QObject {
 public:
  using QObject::QObject;
  // https URLs (port 443 unless given) go through Qt's TLS backend, checked against the system's
  // CA store and `extraCas`; without it they are refused ("HTTP Secure Socket is not supported").
  void setTlsAllowed(bool allowed, const QList<QSslCertificate>& extraCas = {}) {
    settings_.allowTls(allowed, extraCas);
  }
  // For the sockets made from now on.
  void setConnectOptions(const ConnectOptions& options) { settings_.connect = options; }

 protected:
  TransferSettings settings_;
};

// The kernel's view of a TCP connection (TCP_INFO); fields the kernel lacks stay -1.
struct TcpInfo {
  std::int64_t rttUs = -1;
  std::int64_t bytesAcked = -1;     // the SYN and every byte the peer acknowledged
  std::int64_t bytesReceived = -1;  // in-sequence bytes received (a FIN counts one)
  std::int64_t segsOut = 0;
  std::int64_t segsIn = 0;
  std::int64_t totalRetrans = 0;
  std::int64_t outOfOrder = 0;
  std::int64_t unacked = 0;
  std::int64_t notsent = -1;
};
std::optional<TcpInfo> readTcpInfo(qintptr fd);

// What a transfer (or all of a load's or a probe series' connections) moved on the wire.
struct WireBytes {
  std::int64_t received = 0;
  std::int64_t sent = 0;
  std::int64_t total() const { return received + sent; }
  WireBytes& operator+=(const WireBytes& o) {
    received += o.received;
    sent += o.sent;
    return *this;
  }
};

class Connection {
 public:
  Connection(const Endpoint& target, const TransferSettings& settings);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The TCP connection is up (before any TLS handshake).
  std::function<void()> onTcpConnected;
  // The request may go: connected, and over https encrypted.
  std::function<void()> onReady;
  // Bytes as they came; they are counted before the call.
  std::function<void(const char* data, qint64 n)> onData;
  // Some of what was written left for the kernel: the body's write loop goes on.
  std::function<void()> onWritable;
  // The connection ended by itself. A failure text for errors (a connection that did not come
  // about, a failed handshake or certificate, a socket error); nullopt for the peer closing or
  // resetting a connection that was ready, whose meaning is the transfer's to say.
  std::function<void(const std::optional<Text>& failure)> onEnded;

  // Connects to the endpoint's host, or to `address` looked up before (the name still names the
  // TLS peer). A socket the options cannot set up ends at once with the system's reason.
  void open();
  void open(const QHostAddress& address);

  bool ready() const { return ready_; }
  bool secure() const { return secure_; }
  bool closed() const { return closed_; }
  QHostAddress peer() const;
  QAbstractSocket::SocketState state() const { return socket_->state(); }
  QString errorString() const { return socket_->errorString(); }

  void write(QByteArrayView bytes);
  // Hands generated body bytes to the socket until `sent` reaches `total` or a window's worth
  // waits unsent; false when the socket refused them (the transfer has failed).
  bool writeBody(BodyGenerator& generator, std::int64_t& sent, std::int64_t total);
  // Bytes handed over that the socket (and its TLS layer) still holds.
  qint64 pending() const;

  // Ends the connection without waiting; bytes that had arrived by then are counted. Safe inside
  // the socket's own signals: the socket goes once the event loop is back.
  void close();

  // Bytes on the wire so far: over http what the socket delivered (and, once closed, what was
  // left unread), over https what the kernel received; written: what went to the kernel.
  std::int64_t wireRead() const;
  std::int64_t wireWritten() const;
  WireBytes wire() const { return {wireRead(), wireWritten()}; }
  // Body bytes handed over that the peer's kernel acknowledged, from TCP_INFO (the request head
  // and TLS records included): -1 where the kernel does not tell.
  std::int64_t wireAcked() const;
  std::optional<TcpInfo> tcpInfo() const;

 private:
  void connectSignals();
  void readAvailable();
  void ended(QAbstractSocket::SocketError err);
  void connectTo(const QHostAddress* address);
  // Binds as the options say; false after ending the connection with the system's reason.
  bool applyOptions();
  void failNow(const Text& reason);
  std::optional<TcpInfo> lastInfo() const;

  Endpoint target_;
  TransferSettings settings_;
  std::unique_ptr<QTcpSocket> socket_;
  bool secure_ = false;
  bool ready_ = false;
  bool closed_ = false;
  std::int64_t read_ = 0;
  std::int64_t written_ = 0;  // handed to the socket
  std::int64_t encryptedWritten_ = 0;
  std::int64_t leftUnread_ = 0;  // in the kernel and in Qt's buffers when closed
  std::int64_t unsentAtClose_ = 0;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);  // a handler may delete this
  mutable std::optional<TcpInfo> info_;                   // the last TCP_INFO, kept past the close
  std::unique_ptr<char[]> buffer_;
};

}  // namespace qv
