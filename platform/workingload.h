#pragma once
// The load that puts a line under working conditions while latency probes measure it: a few
// transfers of one URL side by side, each on its own connection and begun again when it ends,
// until stop() or until the byte allowance is spoken for. One flow takes seconds to fill a deep
// queue (its slow start ends early and congestion avoidance grows slowly); several fill it in a
// fraction of that.
//
// Downloads GET the URL with "Range: bytes=0-N", uploads PUT (or POST) generated bodies. Every
// transfer asks for no more than what is left of the allowance, so a server that honours ranges
// never sends more; one that ignores them is cut off at the count asked for. Replies are read and
// dropped: the flows are counted, not timed. A flow whose server answers outside 2xx or whose
// connection fails is not begun again; `onEnded` is called once no flow is left.
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/text.h"

namespace qv {

class WorkingLoad : public QObject {
  Q_OBJECT
 public:
  enum class Direction { Download, Upload };

  explicit WorkingLoad(QObject* parent = nullptr);
  ~WorkingLoad() override;

  // As HttpClient: https through Qt's TLS backend against the system's CA store and `extraCas`.
  void setTlsAllowed(bool allowed, const QList<QSslCertificate>& extraCas = {});
  void setUploadPost(bool post);

  // Throws PlatformError for a URL that names no server (endpointOf()'s texts), and "HTTP Secure
  // Socket is not supported" for https without TLS allowed. `piece`: the most one transfer asks for.
  void start(const QString& url, Direction direction, int flows, std::int64_t allowance, std::int64_t piece);
  // One more flow, begun now with what is left of the allowance; its index, or -1 when not running.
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

  // Heads and bodies over the line since start(): what came in for downloads, what was handed to
  // the socket for uploads (so never less than the line carried).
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
