/*
 * Socket helpers shared by the transfer clients: a plain or TLS socket, certificate errors routed
 * to a failure callback, connecting without a proxy, socket errors mapped to Text, and the two
 * single-shot timers of TransferLimits. A transfer ends through TransferBase::finish(). fail()
 * records only the first message, and runHandler() keeps an escaping exception in handlerError and
 * then ends the transfer the same way.
 */
#include "platform/transfersocket.h"

#include <QNetworkProxy>
#include <QSslSocket>
#include <QStringList>

#include <algorithm>

namespace qv {

namespace {

// Milliseconds as the seconds a message shows: 1500 gives "1.5" and 30000 gives "30".
QString seconds(int ms) { return QString::number(ms / 1000.0); }

}  // namespace

std::unique_ptr<QTcpSocket> newTransferSocket(bool secure) {
  if (secure) return std::make_unique<QSslSocket>();
  return std::make_unique<QTcpSocket>();
}

void checkCertificates(QTcpSocket& socket, const std::optional<QSslConfiguration>& tls,
                       const std::function<void(const Text&)>& fail) {
  auto* ssl = qobject_cast<QSslSocket*>(&socket);
  if (!ssl) return;
  // The socket is the connection's context, so the handler goes away with the socket. All errors
  // of one sslErrors signal become a single message joined with "; ".
  QObject::connect(ssl, &QSslSocket::sslErrors, ssl, [fail](const QList<QSslError>& errors) {
    QStringList texts;
    for (const QSslError& e : errors) texts << e.errorString();
    fail(Text(TextCode::CertificateError).arg(texts.join(QStringLiteral("; "))));
  });
  // The configuration has to be set before connectTransferSocket starts the encrypted connection,
  // or the handshake will not use it.
  if (tls) ssl->setSslConfiguration(*tls);
}

// finished is set before anything else, so any later fail(), whether from signals the abort emits
// or from a timer firing late, returns without replacing the message. abort() drops the connection
// at once, and quit() wakes the caller waiting in loop.
void TransferBase::finish() {
  finished = true;
  stopping();
  socket.abort();
  loop.quit();
}

// The first message wins; once the transfer has ended, nothing overwrites error.
void TransferBase::fail(const Text& message) {
  if (finished) return;
  error = message;
  finish();
}

// Qt's event loop does not carry exceptions, so an exception is caught here and stored for the
// waiting caller to rethrow, and the transfer ends.
void TransferBase::runHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    handlerError = std::current_exception();
    finish();
  }
}

// NoProxy keeps any application or system proxy out of the path. For a TLS socket `unbuffered` has
// no effect.
void connectTransferSocket(QTcpSocket& socket, const QString& host, quint16 port, bool unbuffered) {
  socket.setProxy(QNetworkProxy::NoProxy);
  if (auto* tls = qobject_cast<QSslSocket*>(&socket)) {
    tls->connectToHostEncrypted(host, port);
  } else if (unbuffered) {
    socket.connectToHost(host, port, QIODevice::ReadWrite | QIODevice::Unbuffered);
  } else {
    socket.connectToHost(host, port);
  }
}

// TLS errors are checked first whatever `connected` says. Before the connection is up, only two
// messages are possible: a host that does not resolve gives NullRemoteAddress, and every other
// error gives ConnectionFailed. Once connected, a remote close or an unknown error returns
// nullopt, and any other error carries the socket's own text.
std::optional<Text> socketFailure(const QAbstractSocket& socket, QAbstractSocket::SocketError err, bool connected) {
  if (err == QAbstractSocket::SslHandshakeFailedError || err == QAbstractSocket::SslInternalError ||
      err == QAbstractSocket::SslInvalidUserDataError) {
    return Text(TextCode::TlsHandshakeFailed).arg(socket.errorString());
  }
  if (!connected) {
    return Text(err == QAbstractSocket::HostNotFoundError ? TextCode::NullRemoteAddress : TextCode::ConnectionFailed);
  }
  if (err != QAbstractSocket::RemoteHostClosedError && err != QAbstractSocket::UnknownSocketError) {
    return asSaid(socket.errorString());
  }
  return std::nullopt;
}

// Precise timers fire close to the millisecond asked for; single-shot means each limit fires at
// most once.
TransferLimits::TransferLimits() {
  connect_.setTimerType(Qt::PreciseTimer);
  total_.setTimerType(Qt::PreciseTimer);
  connect_.setSingleShot(true);
  total_.setSingleShot(true);
}

// The connect limit fails only if connecting() is still true when it fires. The total timer waits
// totalLeftMs but its message names totalMs. For example, totalMs 60000 with totalLeftMs 15000
// fires after 15 s with "… after 60 s".
void TransferLimits::start(int connectMs, int totalMs, int totalLeftMs, TextCode totalText,
                           const std::function<bool()>& connecting, const std::function<void(const Text&)>& fail) {
  // A server that stalls must not hold the caller for as long as it likes.
  if (connectMs > 0) {
    QObject::connect(&connect_, &QTimer::timeout, &connect_, [connectMs, connecting, fail] {
      if (connecting()) fail(Text(TextCode::ConnectTimeout).arg(seconds(connectMs)));
    });
    connect_.start(connectMs);
  }
  if (totalMs > 0) {
    QObject::connect(&total_, &QTimer::timeout, &total_,
                     [totalMs, totalText, fail] { fail(Text(totalText).arg(seconds(totalMs))); });
    // A budget already spent (0 or negative) fires on the event loop's next pass rather than
    // never.
    total_.start(std::max(0, totalLeftMs));
  }
}

}  // namespace qv
