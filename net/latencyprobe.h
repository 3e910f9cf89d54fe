#pragma once
// Latency of a server as a new connection sees it: each probe opens a fresh TCP connection to the
// URL's host and port, times the TCP handshake (and over https the TLS one), sends a one-byte
// request ("GET path HTTP/1.0" with "Range: bytes=0-0", and the URL's credentials as Basic
// authentication) and times its first byte back, then closes once the status line is in. A reply
// that is not HTTP (no status line with a three-digit code) makes the probe a lost one. A fresh connection queues behind
// whatever else the line carries, so probes taken during a transfer show the latency under load.
//
// Two ways to run them: idle() probes one after the other and returns the samples (a nested event
// loop, like HttpClient::Get); start() probes every interval until stop(), while the caller's own
// event loop, or a download's nested one, runs. Probes never block: each is its own socket with its
// own limit, and a probe still unanswered at the limit counts as lost.
//
// The name is looked up once per URL, so only the connection is timed. Over https the handshake
// time is the TCP handshake alone; the TLS handshake falls between it and the request.
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <cstdint>
#include <vector>

#include "net/connection.h"

namespace qv {

class LatencyProbe : public TransferUser {
  Q_OBJECT
 public:
  struct Sample {
    double handshakeMs = -1;  // connect() to connected; -1 when the connection failed
    // The HTTP time: request sent to the reply's first byte; -1 when lost or stopped first.
    double firstByteMs = -1;
    bool lost = false;         // no reply within the limit, the connection failed or ended, or not HTTP
    std::int64_t startNs = 0;  // when the probe started, from the start of idle() or start()
    double tlsMs = -1;         // TLS handshake, connected to encrypted (https only)
    int status = 0;            // the reply's HTTP status, 0 until it came
  };

  explicit LatencyProbe(QObject* parent = nullptr);
  ~LatencyProbe() override;

  // The server to probe (with the TLS setting and connect options given before: the address
  // family picks the address probed). Throws PlatformError for a URL that names none: the texts of
  // endpointOf(), and "HTTP Secure Socket is not supported" for https without TLS allowed.
  void setUrl(const QString& url);
  // How long a probe may wait for its first byte, from its start; 2000 ms unless told.
  void setProbeTimeout(int ms);

  // `count` probes, each `intervalMs` after the previous one ended; returns their samples in order.
  // Throws PlatformError: "Null Remote Address" when the name cannot be looked up, "Probes
  // already running" while a series runs.
  std::vector<Sample> idle(int count = 10, int intervalMs = 100);
  // Abandon() makes a waiting idle() return at once with the samples it has.
  void Abandon();

  // A probe now and one every `intervalMs` after, until stop(); probes overlap when one takes
  // longer than the interval. A failed name lookup makes every probe a lost one.
  void start(int intervalMs = 200);
  // Ends the series. A probe still waiting for its reply keeps its handshake (not lost, no first
  // byte); one still connecting is dropped, neither answered nor lost.
  void stop();
  // No new probes; those out keep waiting for their replies (until stop() or their limit).
  void hold();
  // Probes out, neither answered nor given up.
  int pending() const;
  bool running() const;

  // The samples of the current or last series, in the order their probes started.
  std::vector<Sample> samples() const;
  // Bytes the probes of the current or last series moved on the wire.
  WireBytes wireBytes() const;

 private:
  struct Impl;
  struct Probe;
  Impl* d;
};

}  // namespace qv
