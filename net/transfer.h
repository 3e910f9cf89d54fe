#pragma once
// What the blocking transfers (a download's Get(), an upload's Put()) do alike: wait in a nested
// event loop on one Connection, end once (succeeded, failed with a message, or abandoned), carry
// an exception from a caller's handler out to where the caller waits, and bound the time to
// connect and the whole transfer.
#include <QAbstractSocket>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <exception>
#include <functional>
#include <optional>

#include "net/connection.h"
#include "platform/text.h"

namespace qv {

struct TransferBase {
  TransferBase(const Endpoint& target, const TransferSettings& settings) : conn(target, settings) {}
  virtual ~TransferBase() = default;

  void finish();
  void fail(const Text& message);
  void runHandler(const std::function<void()>& handler);
  // Makes the waiting call return at once, quietly.
  void abandon();
  // What Cancel() says at this point of the transfer.
  virtual Text cancelText() const = 0;

  // Opens the connection and waits until the transfer ends, with `*current` pointing at it
  // meanwhile. False when `owner` went while it waited. Then rethrowHandlerError().
  bool run(QObject* owner, TransferBase** current);
  void rethrowHandlerError() const {
    if (handlerError) std::rethrow_exception(handlerError);
  }

  Connection conn;
  QEventLoop loop;
  bool finished = false;
  bool succeeded = false;
  bool abandoned = false;
  Text error;
  std::exception_ptr handlerError;

 protected:
  // What the transfer stops before its socket goes.
  virtual void stopping() {}
};

// The face the blocking transfers share: their limits, Cancel() and Abandon() of the call that
// waits, and the wire bytes of the last call.
class BlockingTransfer : public TransferUser {
 public:
  using TransferUser::TransferUser;
  // Limits of each call in milliseconds, 0 for none (the default, as the window has it): to be
  // connected (TLS handshake included), and for the whole call from its start.
  void setTimeouts(int connectMs, int totalMs) {
    connectTimeoutMs_ = connectMs;
    totalTimeoutMs_ = totalMs;
  }
  // Makes a waiting call end with its cancel message; no lasting effect when none waits.
  void Cancel() {
    if (current_) current_->fail(current_->cancelText());
  }
  // Makes a waiting call return at once, quietly: no error, no success event. For a caller that
  // is going away (the window closing, Ctrl-C) and has no one left to tell.
  void Abandon() {
    if (current_) current_->abandon();
  }
  // Bytes the last call moved on the wire, both ways: request and response heads, chunk framing,
  // bodies, and what a server sent past a range it ignored until the connection was closed.
  WireBytes wireBytes() const { return wire_; }

 protected:
  int connectTimeoutMs_ = 0;
  int totalTimeoutMs_ = 0;
  WireBytes wire_;
  TransferBase* current_ = nullptr;
};

// The message of a socket error: a failed TLS handshake, a connection that did not come about
// ("Null Remote Address" when the name did not resolve), or the socket layer's own text. nullopt
// for the peer closing a connection that was up: what that means is the transfer's to say.
std::optional<Text> socketFailure(const QAbstractSocket& socket, QAbstractSocket::SocketError err, bool connected);

// Limits of one transfer: "Connection timed out after N s" while `connecting()`, and
// `totalText` (N s as its first argument) once `totalLeftMs` of `totalMs` have passed. 0 for no limit.
class TransferLimits {
 public:
  TransferLimits();
  void start(int connectMs, int totalMs, int totalLeftMs, TextCode totalText, const std::function<bool()>& connecting,
             const std::function<void(const Text&)>& fail);

 private:
  QTimer connect_;
  QTimer total_;
};

}  // namespace qv
