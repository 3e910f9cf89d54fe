#pragma once
// An in-process HTTP server on 127.0.0.1 and a free port that takes uploads: it reads each
// request's body at a scripted pace, answers with a scripted status after all of it (or earlier,
// or never), or resets the connection inside it. Plain or TLS. Like ScriptedServer it runs on the
// test's thread, so a client that keeps the event loop running is served while it waits.
//
//   UploadServer server;
//   upload.Put(server.url(), 1 << 20);
//   EXPECT_EQ(server.uploads().last().received, 1 << 20);
//
// A request without Content-Length has an empty body and is answered at once, so probes and
// plain GETs are served too.
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QTcpServer;

namespace qv::test {

class UploadServer : public QObject {
  Q_OBJECT
 public:
  struct Script {
    QByteArray statusLine = "HTTP/1.1 201 Created";
    qint64 bytesPerSecond = 0;  // reading pace of the body; 0: as fast as it comes
    qint64 replyAfter = -1;     // answer once this many body bytes are in (-1: the whole body)
    qint64 resetAfter = -1;     // reset the connection once this many body bytes are in (-1: never)
    bool neverReply = false;    // read the whole body and stay silent
    // A request whose head lacks "Authorization: <this>" is answered 401 at once, and read no further.
    QByteArray requireAuthorization = {};
  };

  // An answer before the whole body is followed by silence: the server reads no more, so what the
  // client sent after it stays unacknowledged beyond the receive buffer.
  explicit UploadServer(Script script, QObject* parent = nullptr);
  UploadServer();
  // TLS with the given PEM certificate and key files; listening() tells whether they loaded.
  UploadServer(Script script, const QString& certFile, const QString& keyFile, QObject* parent = nullptr);
  ~UploadServer() override;

  bool listening() const;
  void setScript(Script script);
  quint16 port() const;
  // "http://127.0.0.1:<port>" + path, https with TLS.
  QString url(const QString& path = QStringLiteral("/upload/body")) const;

  struct Upload {
    QByteArray head;        // the request head, up to its blank line
    qint64 declared = -1;   // Content-Length, -1 when none
    qint64 received = 0;    // body bytes read
    QByteArray firstBytes;  // the body's first 64 KiB
    bool answered = false;  // the status line went out
    // On the server's clock (ms since it was made): the head read, the status line written.
    double headAtMs = -1;
    double answeredAtMs = -1;
  };
  QList<Upload> uploads() const { return uploads_; }

 private:
  struct Connection;
  void listen();
  void accept();
  void drain(Connection* c);

  std::unique_ptr<QTcpServer> server_;
  bool tls_ = false;
  Script script_;
  QList<Upload> uploads_;
  QList<Connection*> connections_;
  QElapsedTimer since_;
};

}  // namespace qv::test
