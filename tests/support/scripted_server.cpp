/*
 * Runs each accepted connection through a fixed sequence: readyRead collects the request until its
 * blank line and logs an Exchange, startReply builds the bytes to send and waits out the delay,
 * and sendNext writes one piece per timer shot until everything is out, then ends the connection
 * as the reply says. Each Connection holds its own copy of the reply, so setReply and replyFor
 * affect only the connection they were applied to. Connections are owned by the server in
 * connections_ and freed only in its destructor, which is why timers and lambdas may keep raw
 * Connection pointers.
 */
#include "tests/support/scripted_server.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <algorithm>

namespace qv::test {

// Per-socket state; the QPointer turns null when the socket is deleted, which sendNext checks
// before writing.
struct ScriptedServer::Connection {
  QPointer<QTcpSocket> socket;
  QByteArray request;
  QByteArray out;
  // Bytes of out already handed to the socket; the next piece starts here.
  qsizetype sent = 0;
  bool requestDone = false;
  // Set by startReply, so a reply started before the request is neither replaced by replyFor nor
  // started a second time.
  bool replying = false;
  Reply reply;
  QElapsedTimer clock;  // from the end of the request
  // Number of writes so far, the k in the pacing formula and the argument given to pieceBytes.
  int pieces = 0;
  qsizetype exchange = -1;  // in exchanges_
};

ScriptedServer::Reply ScriptedServer::ok(const QByteArray& body, bool withContentLength) {
  Reply r;
  r.head = "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n";
  // For a body of "hello" this adds "Content-Length: 5".
  if (withContentLength) r.head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  r.head += "\r\n";
  r.body = body;
  return r;
}

ScriptedServer::Reply ScriptedServer::status(const QByteArray& statusLine) {
  Reply r;
  // The 9 is the size of "not here\n", the body set below.
  r.head = statusLine + "\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\n";
  r.body = "not here\n";
  return r;
}

ScriptedServer::ScriptedServer(Reply reply, QObject* parent) : QObject(parent), reply_(std::move(reply)) {
  clock_.start();
  connect(&server_, &QTcpServer::newConnection, this, &ScriptedServer::accept);
  // Port 0 lets the system pick a free port; port() reads back the one chosen.
  server_.listen(QHostAddress::LocalHost, 0);
}

// Signals are disconnected before the abort so that no lambda runs on a server being destroyed.
ScriptedServer::~ScriptedServer() {
  for (Connection* c : std::as_const(connections_)) {
    if (c->socket) {
      c->socket->disconnect(this);
      c->socket->abort();
      delete c->socket;
    }
    delete c;
  }
}

void ScriptedServer::setReply(Reply reply) { reply_ = std::move(reply); }

quint16 ScriptedServer::port() const { return server_.serverPort(); }

QString ScriptedServer::url(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void ScriptedServer::accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    auto* c = new Connection;
    c->socket = socket;
    // The reply is copied at accept time, so a later setReply leaves this connection unchanged.
    c->reply = reply_;
    connections_.append(c);
    // What reached the kernel: bytes still in Qt's buffer when the client closed never left.
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) { bytesOut_ += n; });
    connect(socket, &QTcpSocket::readyRead, this, [this, c] {
      const QByteArray data = c->socket->readAll();
      bytesIn_ += data.size();
      // Only one request per connection: bytes after the head are counted in bytesIn but otherwise
      // ignored.
      if (c->requestDone) return;
      c->request += data;
      const qsizetype end = c->request.indexOf("\r\n\r\n");
      if (end < 0) return;
      c->requestDone = true;
      lastRequest_ = c->request.left(end + 4);
      ++requestCount_;
      c->exchange = exchanges_.size();
      exchanges_.append({lastRequest_, clock_.elapsed(), -1});
      if (replyFor && !c->replying) c->reply = replyFor(lastRequest_);
      if (onRequest) onRequest();
      if (!c->replying) startReply(c);
    });
    if (c->reply.replyBeforeRequest) startReply(c);
  }
}

void ScriptedServer::startReply(Connection* c) {
  c->replying = true;
  c->clock.start();
  // With a 40-byte head, a 100-byte body and cutAfter 50, out holds the head and the first 10 body
  // bytes.
  c->out = c->reply.head + c->reply.body;
  if (c->reply.cutAfter >= 0) c->out.truncate(c->reply.cutAfter);
  // The socket is the timer's context, so the send is dropped if the socket is destroyed during
  // the delay.
  QTimer::singleShot(c->reply.delayMs, c->socket, [this, c] { sendNext(c); });
}

void ScriptedServer::sendNext(Connection* c) {
  QTcpSocket* socket = c->socket;
  if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
  const qsizetype remaining = c->out.size() - c->sent;
  qsizetype piece = c->reply.chunkBytes > 0 ? std::min(c->reply.chunkBytes, remaining) : remaining;
  // The first headAlone piece is the head plus leadBytes, limited by what remains after any cut.
  if (c->reply.headAlone && c->sent == 0) {
    piece = std::min(c->reply.head.size() + c->reply.leadBytes, remaining);
  } else if (c->reply.headAlone && c->reply.pieceBytes) {
    piece = std::clamp<qsizetype>(c->reply.pieceBytes(c->pieces), 0, remaining);
  }
  socket->write(c->out.constData() + c->sent, piece);
  lastWriteAtMs_ = clock_.elapsed();
  c->sent += piece;
  // lastByteAtMs is set only when the reply went out uncut, so a cut reply keeps -1.
  const bool whole = c->reply.cutAfter < 0 || c->reply.cutAfter >= c->reply.head.size() + c->reply.body.size();
  if (c->sent == c->out.size() && whole && c->exchange >= 0) exchanges_[c->exchange].lastByteAtMs = clock_.elapsed();
  ++c->pieces;
  if (c->sent < c->out.size()) {
    int wait = c->reply.intervalMs;
    // Paced by the clock, so that a late timer does not make every later piece late too.
    if (c->reply.headAlone) {
      // With delayMs 100, intervalMs 50 and 3 pieces sent, piece 3 is due 250 ms after startReply;
      // a timer that fires late leaves a wait of 0 instead of shifting the schedule.
      qint64 due = c->reply.delayMs + qint64(c->pieces) * c->reply.intervalMs;
      if (c->reply.stallAfterPiece >= 0 && c->pieces > c->reply.stallAfterPiece) due += c->reply.stallMs;
      wait = static_cast<int>(std::max<qint64>(0, due - c->clock.elapsed()));
    }
    QTimer::singleShot(wait, Qt::PreciseTimer, socket, [this, c] { sendNext(c); });
    return;
  }
  switch (c->reply.end) {
    case End::Close:
      socket->disconnectFromHost();  // after the pending bytes went out
      break;
    case End::Stall:
      // Pushes Qt's buffered bytes toward the kernel and then leaves the connection open with
      // nothing more to send.
      socket->flush();
      if (onStall) onStall();
      break;
    case End::Reset: {
      // The bytes must be out before the reset, or the reset discards them.
      auto reset = [socket] {
        if (socket->bytesToWrite() > 0) return;
        // SO_LINGER on with a zero timeout makes closing the socket send RST instead of an orderly
        // FIN.
        const linger noLinger{1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
        socket->abort();
      };
      socket->flush();
      if (socket->bytesToWrite() > 0) {
        // The check runs on each bytesWritten and resets only once nothing is left to write.
        connect(socket, &QTcpSocket::bytesWritten, socket, reset);
      } else {
        reset();
      }
      break;
    }
  }
}

}  // namespace qv::test
