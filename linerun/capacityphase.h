#pragma once
// The capacity phase of a direction: working conditions as the IETF IPPM responsiveness draft
// builds them, on this program's transport. Load-generating connections (one long transfer of the
// URL each: ranges for a download, one long body for an upload) are added one an interval, goodput
// is read from each connection's wire bytes, foreign probes run on fresh connections beside them,
// and the self probe of each load connection is its kernel's smoothed round-trip time
// (TCP_INFO): over HTTP/1.1 a request cannot be sent on a connection busy with its transfer.
// WorkingConditions decides; this class only drives the sockets and the clock.
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <cstdint>
#include <optional>

#include "measure/workingconditions.h"

class QEventLoop;

namespace qv::cli {

class Progress;

// Loss above this share of segments is a lossy line (percent).
inline constexpr double kLossyPercent = 0.1;

struct CapacityOptions {
  QString url;       // what the load transfers move
  QString probeUrl;  // the foreign probes' one-byte object
  bool upload = false;
  bool post = false;
  QList<QSslCertificate> extraCas;
  int connections = 0;  // 0: the draft's ramp; N: N connections from the start, none added
  std::int64_t allowance = 0;
  // The single-connection figure, to pace the probes before the first interval; 0 unknown.
  double knownBytesPerSec = 0;
  WorkingParameters parameters;
};

struct CapacityReport {
  WorkingResult result;
  // The load connections' kernel counts: an upload's retransmitted segments over segments sent,
  // a download's out-of-order segments over segments received. nullopt where the kernel told none.
  std::optional<double> lossPercent;
  std::int64_t lossSegments = 0;
  std::int64_t segments = 0;
  bool connectionsRefused = false;  // the server took fewer connections than asked
  int connectionsTaken = 0;
  QString error;           // a load connection's failure that ended the phase
  bool budgetOut = false;  // the byte budget ran out first: low confidence
  bool interrupted = false;
  // What the load and the probes moved on the wire: read from the server, written to it.
  std::int64_t received = 0;
  std::int64_t sent = 0;
  int probes = 0;  // foreign probes sent
};

class CapacityPhase : public QObject {
  Q_OBJECT
 public:
  explicit CapacityPhase(Progress* progress = nullptr, QObject* parent = nullptr);
  CapacityReport run(const CapacityOptions& options);
  // Ctrl-C: every connection closed at once, the phase ends interrupted.
  void interrupt();

 private:
  Progress* progress_;
  QEventLoop* loop_ = nullptr;
  bool interrupted_ = false;
};

}  // namespace qv::cli
