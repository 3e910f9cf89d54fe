/*
 * Serves uploads by reading request bodies under script control: drain, driven both by readyRead
 * and by a 5 ms pace timer, reads the head line by line, records an Upload and checks
 * authorization. It then reads the body in bounded reads, stopping at resetAfter, at replyAfter or
 * at the end, never faster than bytesPerSecond. Each connection copies the script when it is
 * accepted and finds its record through an index into uploads_. The TLS constructor listens only
 * when both PEM files open.
 */
#include "tests/support/upload_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <algorithm>

namespace qv::test {

namespace {

// A small receive buffer, so the body waits in the client's kernel rather than ours and the pace
// the server reads at is the pace the client sees acknowledged.
constexpr int kReceiveBuffer = 128 * 1024;
// Limit on how much of each body is kept in Upload::firstBytes.
constexpr qsizetype kKeptBytes = 64 * 1024;

}  // namespace

struct UploadServer::Connection {
  QPointer<QTcpSocket> socket;
  Script script;
  QByteArray head;
  bool headDone = false;
  // Once set, drain reads nothing more from this connection.
  bool stalled = false;
  qsizetype upload = -1;  // in uploads_
  QElapsedTimer clock;    // from the end of the head
  // Polls drain while the pace holds data back, because bytes left unread may bring no further
  // readyRead.
  QTimer pace;
};

UploadServer::UploadServer(Script script, QObject* parent)
    : QObject(parent), server_(std::make_unique<QTcpServer>()), script_(std::move(script)) {
  listen();
}

UploadServer::UploadServer() : UploadServer(Script()) {}

UploadServer::UploadServer(Script script, const QString& certFile, const QString& keyFile, QObject* parent)
    : QObject(parent), script_(std::move(script)) {
  auto tls = std::make_unique<QSslServer>();
  QFile cert(certFile);
  QFile key(keyFile);
  // If either file fails to open, tls_ stays false and listen is never called, so listening()
  // reports false.
  if (cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(QSslCertificate(&cert, QSsl::Pem));
    // The private key is read as an EC key.
    conf.setPrivateKey(QSslKey(&key, QSsl::Ec, QSsl::Pem));
    // The server does not ask the client for a certificate.
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls->setSslConfiguration(conf);
    tls_ = true;
  }
  server_ = std::move(tls);
  if (tls_) listen();
}

void UploadServer::listen() {
  since_.start();
  // Connections are accepted through pendingConnectionAvailable, so plain and TLS servers take
  // them the same way.
  connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &UploadServer::accept);
  server_->listen(QHostAddress::LocalHost, 0);
  // Accepted connections inherit it; set before they exist, it also bounds the window they offer.
  const int size = kReceiveBuffer;
  ::setsockopt(int(server_->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// Signals are disconnected before the abort so that no handler runs on a server being destroyed.
UploadServer::~UploadServer() {
  for (Connection* c : std::as_const(connections_)) {
    if (c->socket) {
      c->socket->disconnect(this);
      c->socket->abort();
      delete c->socket;
    }
    delete c;
  }
}

bool UploadServer::listening() const { return server_ && server_->isListening(); }

void UploadServer::setScript(Script script) { script_ = std::move(script); }

quint16 UploadServer::port() const { return server_->serverPort(); }

QString UploadServer::url(const QString& path) const {
  return QStringLiteral("%1://127.0.0.1:%2%3").arg(tls_ ? u"https" : u"http").arg(port()).arg(path);
}

void UploadServer::accept() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    auto* c = new Connection;
    c->socket = socket;
    c->script = script_;
    // Qt would otherwise read all the kernel holds, and the pace would be the buffer's.
    socket->setReadBufferSize(kReceiveBuffer);
    connections_.append(c);
    connect(socket, &QTcpSocket::readyRead, this, [this, c] { drain(c); });
    c->pace.setTimerType(Qt::PreciseTimer);
    c->pace.setInterval(5);
    connect(&c->pace, &QTimer::timeout, this, [this, c] { drain(c); });
    // Drains at once to pick up any bytes that were already buffered before readyRead was
    // connected.
    drain(c);
  }
}

void UploadServer::drain(Connection* c) {
  QTcpSocket* socket = c->socket;
  if (!socket || c->stalled || socket->state() != QAbstractSocket::ConnectedState) return;
  while (!c->headDone) {
    // An empty line means nothing more is buffered, and parsing resumes on the next readyRead;
    // partial lines accumulate in head.
    const QByteArray line = socket->readLine(8192);
    if (line.isEmpty()) return;
    c->head += line;
    if (line != "\r\n" && line != "\n") continue;
    c->headDone = true;
    Upload u;
    u.head = c->head;
    for (const QByteArray& field : c->head.split('\n')) {
      // "content-length:" is 15 characters and is matched case-insensitively; without the header,
      // declared stays -1.
      if (field.toLower().startsWith("content-length:")) u.declared = field.mid(15).trimmed().toLongLong();
    }
    u.headAtMs = static_cast<double>(since_.nsecsElapsed()) / 1e6;
    c->upload = uploads_.size();
    uploads_.append(u);
    const QByteArray& auth = c->script.requireAuthorization;
    // The match is exact: the header name, one space, the expected value and CRLF.
    if (!auth.isEmpty() && !c->head.contains("\r\nAuthorization: " + auth + "\r\n")) {
      socket->write(
          "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"qv\"\r\nContent-Length: "
          "0\r\nConnection: close\r\n\r\n");
      uploads_.last().answered = true;
      c->stalled = true;  // a close with the body unread would reset the connection
      return;
    }
    c->clock.start();
    if (c->script.bytesPerSecond > 0) c->pace.start();
  }

  Upload& u = uploads_[c->upload];
  // A missing Content-Length counts as a zero-length body, so such a request is answered right
  // away.
  const qint64 body = std::max<qint64>(0, u.declared);
  // Negative marks are disabled and never reached.
  const auto reached = [&](qint64 mark) { return mark >= 0 && u.received >= mark; };
  for (;;) {
    if (reached(c->script.resetAfter)) {
      const linger noLinger{1, 0};
      ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
      c->pace.stop();
      socket->abort();
      return;
    }
    // With replyAfter 1000 and a declared length of 500, the reply goes out at 500; with
    // replyAfter -1 it goes out at the end of the body.
    const qint64 replyAt = c->script.replyAfter >= 0 ? std::min(c->script.replyAfter, body) : body;
    if (!u.answered && !c->script.neverReply && u.received >= replyAt) {
      socket->write(c->script.statusLine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      u.answered = true;
      u.answeredAtMs = static_cast<double>(since_.nsecsElapsed()) / 1e6;
      // An answer before the body ends stops all reading, so the rest of the body stays in the
      // buffers.
      if (u.received < body) {
        c->stalled = true;
        c->pace.stop();
        return;
      }
    }
    if (u.received >= body) {
      c->pace.stop();
      // With neverReply the connection stays open after the whole body is read.
      if (u.answered) socket->disconnectFromHost();
      return;
    }
    // Stop at the next scripted mark, and no further than the pace allows by now.
    qint64 want = body - u.received;
    // Reads stop at each mark, so a reset or reply fires at exactly that byte count; for example,
    // with replyAfter 1000 and 0 received, at most 1000 bytes are read.
    for (qint64 mark : {c->script.resetAfter, c->script.replyAfter}) {
      if (mark > u.received) want = std::min(want, mark - u.received);
    }
    if (c->script.bytesPerSecond > 0) {
      // At 100000 B/s, 0.25 s after the head with 20000 bytes received, 5000 more bytes are
      // allowed.
      const qint64 allowed = c->script.bytesPerSecond * c->clock.nsecsElapsed() / 1000000000 - u.received;
      want = std::min(want, allowed);
    }
    // Nothing is allowed yet; the pace timer or the next readyRead calls drain again.
    if (want <= 0) return;
    const QByteArray data = socket->read(std::min<qint64>(want, kReceiveBuffer));
    if (data.isEmpty()) return;
    if (u.firstBytes.size() < kKeptBytes)
      u.firstBytes += data.first(std::min(data.size(), kKeptBytes - u.firstBytes.size()));
    u.received += data.size();
  }
}

}  // namespace qv::test
