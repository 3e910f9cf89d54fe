#pragma once
// The load that puts a line under working conditions while latency probes measure it: a few
// transfers of one URL side by side, each on its own connection and begun again when it ends,
// until stop() or until the byte allowance is spoken for. One flow takes seconds to fill a deep
// queue (its slow start ends early and congestion avoidance grows slowly); several fill it in a
// fraction of that.
//
// Downloads GET the URL with "Range: bytes=0-N", uploads PUT (or POST) generated bodies; the URL's
// user:password@ goes out as Basic authentication. The allowance is shared among the flows from
// the start: each transfer asks for its flow's share of what is left (what no running transfer
// holds, divided among the flows still alive), at most `piece`, and what it moved on the wire is
// charged against the allowance once it ends. A server that honours ranges never sends more than
// asked; one that ignores them is cut off at the count asked for, and what it pushed before the
// close counts and is kept back from later transfers. Replies are read and dropped: the flows are
// counted, not timed. A flow whose server answers outside 2xx (or not in HTTP) or whose connection
// fails is not begun again; `onEnded` is called once no flow is left.
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "net/connection.h"

namespace qv {

class WorkingLoad : public TransferUser {
  Q_OBJECT
 public:
  explicit WorkingLoad(QObject* parent = nullptr);
  ~WorkingLoad() override;

  enum class Direction { Download, Upload };
  void setUploadPost(bool post);

  // Throws PlatformError for a URL that names no server (endpointOf()'s texts), and "HTTP Secure
  // Socket is not supported" for https without TLS allowed. `piece`: the most one transfer asks for
  // (for an upload, one flow may be one long body). `flows` may be 0: addFlow() adds them.
  void start(const QString& url, Direction direction, int flows, std::int64_t allowance, std::int64_t piece);
  // One more flow, begun now with its share of what is left; its index, or -1 when not running.
  int addFlow();
  void stop();
  bool running() const;

  int flowCount() const;
  // Wire bytes the flow moved so far: received for downloads; for uploads acknowledged by the
  // peer's kernel (tcpi_bytes_acked), where the kernel does not tell handed to the socket.
  std::int64_t flowBytes(int flow) const;
  struct TcpStats {
    std::int64_t rttUs = -1;
    std::int64_t segsOut = 0;
    std::int64_t totalRetrans = 0;
    std::int64_t segsIn = 0;
    std::int64_t outOfOrder = 0;
  };
  // TCP_INFO of the flow's current connection; nullopt between transfers and after its end.
  std::optional<TcpStats> tcpStats(int flow) const;

  // Bytes on the wire since start(), both ways: heads, bodies, and what a server sent past a
  // range. bytesMoved() is their sum.
  WireBytes wireBytes() const;
  std::int64_t bytesMoved() const;
  // Transfers that ended answered in 2xx, and flows that failed.
  int completed() const;
  int failed() const;

  std::function<void()> onEnded;
  // A flow failed and is not begun again: the message, and the HTTP status (0 when none came).
  std::function<void(int flow, const Text& error, int status)> onFlowFailed;

 private:
  struct Impl;
  struct Flow;
  Impl* d;
};

}  // namespace qv
