#pragma once
// An in-process HTTP server on 127.0.0.1 and a free port, answering every request with one
// scripted reply: the bytes are sent as given (so broken replies are easy to script), with an
// optional delay, a paced body, a cut, and a chosen end (close, reset or stall). It runs on the
// test's thread, so a client that keeps the event loop running is served while it waits.
//
//   ScriptedServer server(ScriptedServer::ok("hello"));
//   client.Get(server.url());
//   EXPECT_TRUE(server.lastRequest().startsWith("GET /file HTTP/1.0\r\n"));
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace qv::test {

class ScriptedServer : public QObject {
  Q_OBJECT
 public:
  enum class End {
    Close,  // orderly close after the last byte sent
    Reset,  // connection reset (RST) instead of a close
    Stall,  // keep the connection open and send nothing more
  };

  struct Reply {
    QByteArray head;  // status line and header lines, sent as they are
    QByteArray body;
    int delayMs = 0;           // pause after the request before the first byte
    qsizetype chunkBytes = 0;  // 0: everything at once; else pieces of this size...
    int intervalMs = 0;        // ...with this pause between them
    qsizetype cutAfter = -1;   // stop after this many bytes of head + body (-1: send all)
    End end = End::Close;
    bool replyBeforeRequest = false;  // start sending as soon as the connection is accepted
    // Pacing: the head goes out alone after the delay, and body piece k at delay + k intervals
    // by the clock, so a body of n pieces takes delay + n * interval, like a line with a fixed
    // latency.
    bool headAlone = false;
    // With headAlone: this many body bytes go out with the head at once (a shaper's burst), the
    // rest is paced.
    qsizetype leadBytes = 0;
    // With headAlone: the pieces after this one come stallMs later than their pace (-1: none).
    int stallAfterPiece = -1;
    int stallMs = 0;
    // With headAlone: the bytes of paced piece k (from 1; the head and its lead bytes are piece 0)
    // instead of chunkBytes, so a reply can ramp up, slow down or trickle.
    std::function<qsizetype(int piece)> pieceBytes;
  };

  // "HTTP/1.0 200 OK", with Content-Length unless told not to, and the body.
  static Reply ok(const QByteArray& body, bool withContentLength = true);
  // A reply with only the given status line and no body ("HTTP/1.0 404 Not Found").
  static Reply status(const QByteArray& statusLine);

  explicit ScriptedServer(Reply reply = ok("ok"), QObject* parent = nullptr);
  ~ScriptedServer() override;

  void setReply(Reply reply);
  quint16 port() const;
  // "http://127.0.0.1:<port>" + path.
  QString url(const QString& path = QStringLiteral("/file")) const;

  // The complete request head of the latest connection (up to the blank line), and how many
  // requests came in.
  QByteArray lastRequest() const { return lastRequest_; }
  int requestCount() const { return requestCount_; }
  // Bytes the server took in (requests) and wrote to its sockets (replies), over every connection.
  qint64 bytesIn() const { return bytesIn_; }
  qint64 bytesOut() const { return bytesOut_; }

  // What the server did for each request, by its own clock (milliseconds since it started): when
  // the request head was complete, and when the last byte of the reply went to the socket. A
  // client cannot have sent its request later or seen the last byte earlier, whatever the load.
  struct Exchange {
    QByteArray request;
    qint64 requestAtMs = -1;
    qint64 lastByteAtMs = -1;  // -1: the reply did not end with its last byte
  };
  QList<Exchange> exchanges() const { return exchanges_; }
  // Milliseconds since the server last wrote a byte on any connection (since it started when none).
  qint64 idleMs() const { return clock_.elapsed() - lastWriteAtMs_; }

  // When set, chooses the reply for each request from its head (by path, say).
  std::function<Reply(const QByteArray& requestHead)> replyFor;

  // Called when a whole request head arrived, and when the reply reaches its stall point.
  std::function<void()> onRequest;
  std::function<void()> onStall;

 private:
  struct Connection;
  void accept();
  void startReply(Connection* c);
  void sendNext(Connection* c);

  QTcpServer server_;
  Reply reply_;
  QByteArray lastRequest_;
  int requestCount_ = 0;
  qint64 bytesIn_ = 0;
  qint64 bytesOut_ = 0;
  QList<Connection*> connections_;
  QElapsedTimer clock_;
  QList<Exchange> exchanges_;
  qint64 lastWriteAtMs_ = 0;
};

}  // namespace qv::test
