/*
 * TransferBase waits on one Connection inside a nested QEventLoop. run() opens it and waits, and
 * finish() is the single exit: it marks the transfer finished, lets the subclass stop its work,
 * closes the socket and quits the loop. fail() and abandon() act only on the first ending.
 * runHandler() stores a handler's exception for rethrowHandlerError(). socketFailure() turns
 * socket errors into messages, and TransferLimits arms single-shot connect and total timers.
 */
#include "net/transfer.h"

#include <QPointer>

#include <algorithm>

namespace qv {

namespace {

QString seconds(int ms) { return QString::number(ms / 1000.0); }

}  // namespace

void TransferBase::finish() {
  finished = true;
  stopping();
  conn.close();
  loop.quit();
}

void TransferBase::fail(const Text& message) {
  if (finished) return;
  error = message;
  finish();
}

void TransferBase::abandon() {
  if (finished) return;
  abandoned = true;
  finish();
}

void TransferBase::runHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    handlerError = std::current_exception();
    finish();
  }
}

bool TransferBase::run(QObject* owner, TransferBase** current) {
  QPointer<QObject> self(owner);
  *current = this;
  conn.open();
  // open() may already finish the transfer; entering the loop then would wait with nothing left to
  // quit it.
  if (!finished) loop.exec();
  // If the owner is gone, *current may point into freed memory.
  if (self) *current = nullptr;
  conn.close();
  return !self.isNull();
}

std::optional<Text> socketFailure(const QAbstractSocket& socket, QAbstractSocket::SocketError err, bool connected) {
  if (err == QAbstractSocket::SslHandshakeFailedError || err == QAbstractSocket::SslInternalError ||
      err == QAbstractSocket::SslInvalidUserDataError) {
    return Text(TextCode::TlsHandshakeFailed).arg(socket.errorString());
  }
  if (!connected) {
    return Text(err == QAbstractSocket::HostNotFoundError ? TextCode::NullRemoteAddress : TextCode::ConnectionFailed);
  }
  // The peer closing, or an unknown error, on a connection that was up gives nullopt.
  if (err != QAbstractSocket::RemoteHostClosedError && err != QAbstractSocket::UnknownSocketError) {
    return asSaid(socket.errorString());
  }
  return std::nullopt;
}

TransferLimits::TransferLimits() {
  connect_.setTimerType(Qt::PreciseTimer);
  total_.setTimerType(Qt::PreciseTimer);
  connect_.setSingleShot(true);
  total_.setSingleShot(true);
}

void TransferLimits::start(int connectMs, int totalMs, int totalLeftMs, TextCode totalText,
                           const std::function<bool()>& connecting, const std::function<void(const Text&)>& fail) {
  // A server that stalls must not hold the caller for as long as it likes.
  if (connectMs > 0) {
    // Fires only while connecting() is true; after that the timeout does nothing.
    QObject::connect(&connect_, &QTimer::timeout, &connect_, [connectMs, connecting, fail] {
      if (connecting()) fail(Text(TextCode::ConnectTimeout).arg(seconds(connectMs)));
    });
    connect_.start(connectMs);
  }
  if (totalMs > 0) {
    QObject::connect(&total_, &QTimer::timeout, &total_,
                     [totalMs, totalText, fail] { fail(Text(totalText).arg(seconds(totalMs))); });
    // The timer runs only the totalLeftMs that remain, but the message cites all of totalMs; a
    // negative remainder fires at once.
    total_.start(std::max(0, totalLeftMs));
  }
}

}  // namespace qv
