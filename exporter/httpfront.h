#pragma once
// The exporter's HTTP side: GNU libmicrohttpd on a thread of its own, made to face the network.
// GET and HEAD (HEAD without a body), 405 for the rest; HTTP/1.0 and "Connection: close"
// honoured; a request head over the limit answered 431 without keeping it; a connection idle,
// or a request head not complete, a timeout after it began closed; connections bounded below
// the descriptor limit, and near the bound the one that has waited longest without a request
// closed to make room. Answers come from a responder called on that thread.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

struct MHD_Daemon;

namespace qv::cli {

// Where to serve: "ADDR:PORT", "[IPv6]:PORT", "localhost:PORT", or ":PORT" (every address of
// both families where the system has IPv6, else every IPv4 address).
struct ListenAddress {
  QString host;  // empty: every address
  quint16 port = 0;
};
std::optional<ListenAddress> parseListen(const QString& text);

// The answer to a GET (HEAD: the same without its body).
struct HttpAnswer {
  unsigned status = 200;
  QByteArray type;
  QByteArray body;
};

class HttpFront : public QObject {
 public:
  struct Limits {
    int connectionLimit = 0;     // 0: from the descriptor limit, 64 below it
    int timeoutSeconds = 10;     // idle, or a request head not in, this long after it began: closed
    int headLimitBytes = 16384;  // a larger request head is answered 431
  };
  // Called on the server's thread with the path and the Accept header.
  using Responder = std::function<HttpAnswer(const QByteArray& path, const QByteArray& accept)>;
  HttpFront(Responder responder, Limits limits);
  ~HttpFront() override;

  // Binds and starts answering; false with the system's reason in *error.
  bool listen(const ListenAddress& where, QString* error);
  // The addresses bound, as URLs.
  QStringList urls() const { return urls_; }
  quint16 port() const { return port_; }

 private:
  Responder responder_;
  Limits limits_;
  struct Heads;
  std::unique_ptr<Heads> heads_;
  QTimer headTimer_;
  MHD_Daemon* daemon_ = nullptr;
  int listenFd_ = -1;
  quint16 port_ = 0;
  QStringList urls_;
};

}  // namespace qv::cli
