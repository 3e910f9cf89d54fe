#pragma once
// What the download and the upload client do alike with the socket of one transfer: open it
// (plain or TLS, never through a proxy), turn its errors into the clients' messages, and bound
// the time to connect and the whole transfer.
#include <QAbstractSocket>
#include <QEventLoop>
#include <QSslConfiguration>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "platform/text.h"

namespace qv {

// A QSslSocket for https, else a plain one: plain http never loads the TLS backend.
std::unique_ptr<QTcpSocket> newTransferSocket(bool secure);
// A TLS socket trusts `tls` where given, and fails the transfer on any certificate error; a plain
// one is left as it is.
void checkCertificates(QTcpSocket& socket, const std::optional<QSslConfiguration>& tls,
                       const std::function<void(const Text&)>& fail);

// One transfer's socket and the loop its caller waits in. It ends once: succeeded, failed with a
// message, or abandoned; an exception from a handler of the caller's ends it too, and is kept to be
// rethrown where the caller waits.
struct TransferBase {
  explicit TransferBase(bool secure) : owned(newTransferSocket(secure)), socket(*owned) {}
  virtual ~TransferBase() = default;

  void finish();
  void fail(const Text& message);
  void runHandler(const std::function<void()>& handler);

  std::unique_ptr<QTcpSocket> owned;
  QTcpSocket& socket;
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

// Connects (a TLS socket encrypted); `unbuffered`: reads go straight from the socket into the
// caller's buffer, without Qt's copy.
void connectTransferSocket(QTcpSocket& socket, const QString& host, quint16 port, bool unbuffered);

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
