// The upload end of the local measuring server (scripts/measure-server.sh). nginx reads a request
// body as fast as the client sends it and has no pace for it, so it passes each /qv/upload request
// here over a Unix socket as the body arrives (proxy_request_buffering off). This program reads the
// body at the server's pace, keeps none of it, and answers 200 with the number of body bytes once
// all of them are in. TCP flow control then holds the client to that pace, as a line would.
//
//   qv_upload_sink SOCKET BYTES_PER_SEC [PARENT_PID]
//
// With PARENT_PID it ends when that process does: the script that starts it becomes nginx.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>

namespace {

constexpr int kTickMs = 10;
// What a late tick may make up at once: longer stalls are lost, as on a line.
constexpr double kBurstSeconds = 0.1;
constexpr qint64 kMaxHead = 16 * 1024;
constexpr qint64 kMaxChunkLine = 4096;

bool allOf(const QByteArray& s, int (*test)(int)) {
  return !s.isEmpty() &&
         std::all_of(s.begin(), s.end(), [test](char c) { return test(static_cast<unsigned char>(c)); });
}

// One request on one connection: the head as it comes, then the body at the pace.
class Upload : public QObject {
 public:
  Upload(QLocalSocket* socket, qint64 bytesPerSec) : QObject(socket), socket_(socket), rate_(bytesPerSec) {
    // Enough for two ticks of body at the pace; beyond it the kernel holds the data back.
    socket_->setReadBufferSize(std::max<qint64>(64 * 1024, 2 * rate_ * kTickMs / 1000));
    connect(socket_, &QLocalSocket::readyRead, this, [this] { readHead(); });
    connect(socket_, &QLocalSocket::disconnected, socket_, &QObject::deleteLater);
    tick_.setTimerType(Qt::PreciseTimer);
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, [this] { readBody(); });
    readHead();
  }

 private:
  enum class Stage { Head, Body, Answered };
  enum class Chunk { Size, Data, DataEnd, Trailer };

  void readHead() {
    while (stage_ == Stage::Head) {
      if (!socket_->canReadLine()) {
        if (socket_->bytesAvailable() >= socket_->readBufferSize() || headBytes_ >= kMaxHead)
          answer(431, "Request Header Fields Too Large");
        return;
      }
      QByteArray line = socket_->readLine(kMaxHead);
      headBytes_ += line.size();
      if (headBytes_ > kMaxHead) return answer(431, "Request Header Fields Too Large");
      line = line.trimmed();
      if (method_.isEmpty()) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.")) return answer(400, "Bad Request");
        method_ = parts[0];
      } else if (!line.isEmpty()) {
        if (!readField(line)) return;
      } else {
        startBody();
      }
    }
  }

  bool readField(const QByteArray& line) {
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) {
      answer(400, "Bad Request");
      return false;
    }
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") {
      bool ok = false;
      const qint64 length = value.toLongLong(&ok);
      if (!ok || !allOf(value, isdigit) || (length_ >= 0 && length_ != length)) {
        answer(400, "Bad Request");
        return false;
      }
      length_ = length;
    } else if (name == "transfer-encoding") {
      if (value.toLower() != "chunked") {
        answer(501, "Not Implemented");
        return false;
      }
      chunked_ = true;
    }
    return true;
  }

  void startBody() {
    if (method_ != "PUT" && method_ != "POST") return answer(405, "Method Not Allowed", "Allow: PUT, POST\r\n");
    if (!chunked_ && length_ < 0) return answer(411, "Length Required");
    stage_ = Stage::Body;
    left_ = chunked_ ? 0 : length_;
    if (!chunked_ && left_ == 0) return answer(200, "OK");
    disconnect(socket_, &QLocalSocket::readyRead, this, nullptr);
    clock_.start();
    tick_.start();
  }

  // Takes what the pace allows since the last tick, up to a burst's worth.
  void readBody() {
    const qint64 now = clock_.nsecsElapsed();
    allowance_ = std::min(allowance_ + double(rate_) * double(now - lastNs_) / 1e9, double(rate_) * kBurstSeconds);
    lastNs_ = now;
    char buf[64 * 1024];
    while (stage_ == Stage::Body && allowance_ >= 1 && socket_->bytesAvailable() > 0) {
      qint64 want = std::min<qint64>({qint64(allowance_), socket_->bytesAvailable(), qint64(sizeof buf)});
      if (!chunked_) want = std::min(want, left_);
      const qint64 n = socket_->read(buf, want);
      if (n <= 0) return;
      allowance_ -= double(n);
      chunked_ ? feedChunked(buf, n) : feedPlain(n);
    }
  }

  void feedPlain(qint64 n) {
    received_ += n;
    left_ -= n;
    if (left_ == 0) answer(200, "OK");
  }

  void feedChunked(const char* p, qint64 n) {
    for (qint64 i = 0; i < n && stage_ == Stage::Body;) {
      switch (chunk_) {
        case Chunk::Size:
        case Chunk::Trailer: {
          const char c = p[i++];
          if (c != '\n') {
            if (line_.size() >= kMaxChunkLine) return answer(400, "Bad Request");
            line_ += c;
            break;
          }
          if (line_.endsWith('\r')) line_.chop(1);
          if (chunk_ == Chunk::Size) {
            const qsizetype extension = line_.indexOf(';');
            const QByteArray hex = (extension < 0 ? line_ : line_.first(extension)).trimmed();
            if (hex.size() > 15 || !allOf(hex, isxdigit)) return answer(400, "Bad Request");
            left_ = hex.toLongLong(nullptr, 16);
            chunk_ = left_ == 0 ? Chunk::Trailer : Chunk::Data;
          } else if (line_.isEmpty()) {
            return answer(200, "OK");
          }
          line_.clear();
          break;
        }
        case Chunk::Data: {
          const qint64 take = std::min(left_, n - i);
          received_ += take;
          left_ -= take;
          i += take;
          if (left_ == 0) {
            chunk_ = Chunk::DataEnd;
            left_ = 2;
          }
          break;
        }
        case Chunk::DataEnd:
          if (p[i++] != (left_ == 2 ? '\r' : '\n')) return answer(400, "Bad Request");
          if (--left_ == 0) chunk_ = Chunk::Size;
          break;
      }
    }
  }

  void answer(int status, const char* reason, const char* fields = "") {
    stage_ = Stage::Answered;
    tick_.stop();
    const QByteArray body = status == 200 ? QByteArray::number(received_) + '\n' : QByteArray(reason) + '\n';
    socket_->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n" + fields +
                   "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + body);
    socket_->disconnectFromServer();
  }

  QLocalSocket* socket_;
  const qint64 rate_;
  Stage stage_ = Stage::Head;
  qint64 headBytes_ = 0;
  QByteArray method_;
  qint64 length_ = -1;
  bool chunked_ = false;
  Chunk chunk_ = Chunk::Size;
  QByteArray line_;
  qint64 left_ = 0;
  qint64 received_ = 0;
  QElapsedTimer clock_;
  qint64 lastNs_ = 0;
  double allowance_ = 0;
  QTimer tick_;
};

}  // namespace

int main(int argc, char** argv) {
  // SIGTERM, sent or from the parent's death, ends the event loop, so the socket file goes too.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  QCoreApplication app(argc, argv);
  QSocketNotifier stopNotifier(signalfd(-1, &stop, SFD_CLOEXEC), QSocketNotifier::Read);
  QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  bool rateOk = false, parentOk = true;
  const qint64 rate = argc >= 3 ? QByteArray(argv[2]).toLongLong(&rateOk) : 0;
  const qint64 parent = argc == 4 ? QByteArray(argv[3]).toLongLong(&parentOk) : 0;
  if (argc < 3 || argc > 4 || !rateOk || rate <= 0 || !parentOk) {
    std::fprintf(stderr, "usage: %s SOCKET BYTES_PER_SEC [PARENT_PID]\n", argv[0]);
    return 2;
  }
  if (argc == 4) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) return 0;  // gone before the line above
  }
  const QString path = QString::fromLocal8Bit(argv[1]);
  QLocalServer server;
  server.setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(path);
  if (!server.listen(path)) {
    std::fprintf(stderr, "qv_upload_sink: cannot listen on %s: %s\n", argv[1],
                 server.errorString().toLocal8Bit().constData());
    return 1;
  }
  QObject::connect(&server, &QLocalServer::newConnection, &server, [&server, rate] {
    while (QLocalSocket* socket = server.nextPendingConnection()) new Upload(socket, rate);
  });
  return app.exec();
}
