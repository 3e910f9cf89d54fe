#pragma once
// Working conditions as the IETF IPPM "Responsiveness under Working Conditions" draft defines
// them, without sockets or clocks: fed what each interval showed (the bytes every load-generating
// connection moved, the probes that came back), it says when to add a connection, when goodput
// and then responsiveness are stable, when a stage has run out of time, and what the line carries.
//
// Goodput of an interval is the sum of every connection's bytes over the interval's length. Its
// moving average spans the last MAD intervals; goodput is stable once the standard deviation of
// the last MAD moving averages is within SDT of the latest. Responsiveness is judged the same way
// on its own moving figure (the draft's formula over the probes of the last MAD intervals), from
// the interval goodput became stable on.
#include <cstdint>
#include <optional>
#include <vector>

namespace qv {

// The draft's parameters, by its names.
struct WorkingParameters {
  int intervalMs = 1000;          // ID: one interval, and one connection more after each
  int movingAverage = 4;          // MAD: intervals in a moving average and in a stability test
  double trimmedPercent = 95;     // TMP: the single-sided trimmed mean keeps this share of probes
  double stabilityTolerance = 5;  // SDT, percent of the latest moving average
  int maxConnections = 16;        // the most load-generating connections
  int maxProbesPerSecond = 100;   // MNP
  int stageLimitMs = 10000;       // MPS: the longest a stage may take
  double probeSharePercent = 5;   // PTC: probes' bytes as a share of goodput
};

enum class Confidence { Low, Medium, High };
const char* confidenceName(Confidence c);

// One probe on a fresh connection. Times in ms, -1 where the step did not happen (no TLS over
// http) or failed. The TLS handshake counts per round trip: TLS 1.3 takes one, 1.2 two.
struct ForeignProbe {
  double tcpMs = -1;
  double tlsMs = -1;
  int tlsRoundTrips = 1;
  double httpMs = -1;
  bool lost = false;  // no reply at all: counted, never averaged
};

// The single-sided trimmed mean keeping `percent` of the samples (the fastest ones).
std::optional<double> trimmedMeanAt(const std::vector<double>& ms, double percent);

// Standard deviation of the last `count` values within `tolerancePercent` of the last one; false
// while there are fewer.
bool stableSeries(const std::vector<double>& values, int count, double tolerancePercent);

// The draft's aggregate of trimmed means. With TLS:
//   60000 / ((TM(tcp) + TM(tls) + TM(http)) / 6 + TM(self) / 2),
// without (tcp only): 60000 / ((TM(tcp) + TM(http)) / 4 + TM(self) / 2).
// `foreignRpm` stands on the foreign probes alone, `loadedRpm` on the self probes alone; without
// self probes the figure is the foreign one.
struct Responsiveness {
  std::optional<double> rpm;
  std::optional<double> foreignRpm;
  std::optional<double> loadedRpm;
  std::optional<double> tcpMs;
  std::optional<double> tlsMs;
  std::optional<double> httpMs;
  std::optional<double> selfMs;
};
Responsiveness responsivenessOf(const std::vector<ForeignProbe>& foreign, const std::vector<double>& selfMs,
                                double trimmedPercent = 95);

struct WorkingResult {
  double goodputBytesPerSec = 0;  // the latest moving average: the capacity
  double lowBytesPerSec = 0;      // its 95 % interval from the intervals that made it
  double highBytesPerSec = 0;
  int connections = 0;
  Confidence confidence = Confidence::Low;
  bool goodputStable = false;
  bool responsivenessStable = false;
  bool stoppedEarly = false;  // the byte budget or a failure ended the phase
  int intervals = 0;
  int probesLost = 0;
  Responsiveness responsiveness;
  // Answered foreign probes' TCP handshakes of the last MAD intervals (loaded latency).
  std::vector<double> loadedTcpMs;
};

// How long to wait between probes: at most MNP a second, and their bytes within PTC of
// `goodputBytesPerSec`; at least one probe an interval, so that every interval has its sample (on
// a line so slow that this passes PTC, the probes take more). One an interval before any goodput.
int probeIntervalMs(const WorkingParameters& p, double goodputBytesPerSec, std::int64_t bytesPerProbe);

class WorkingConditions {
 public:
  enum class Stage { Goodput, Responsiveness, Done };

  explicit WorkingConditions(WorkingParameters p = {});

  // Probes that came back (or were given up) during the interval in progress; once the phase is
  // done, during the last interval (a probe sent under load and answered after it).
  void addForeign(const ForeignProbe& probe);
  void addSelf(double rttMs);

  // The interval ended after `lengthNs`; `bytes` holds what each live connection moved in it.
  // Returns the connections to start now: one while goodput climbs and the limit allows, else 0.
  int endInterval(const std::vector<std::int64_t>& bytes, std::int64_t lengthNs);

  // The server takes no more connections: measure with those it took.
  void noMoreConnections() { noMore_ = true; }
  // The budget ran out or a connection failed: the phase ends, with low confidence.
  void stop();

  Stage stage() const { return stage_; }
  // probeIntervalMs() at the goodput of the last interval.
  int probeIntervalMs(std::int64_t bytesPerProbe) const;
  WorkingResult result() const;

 private:
  struct Interval {
    double goodput = 0;
    int connections = 0;
    std::vector<ForeignProbe> foreign;
    std::vector<double> self;
  };
  Responsiveness windowResponsiveness() const;
  int intervalsPerStage() const;

  WorkingParameters p_;
  std::vector<Interval> intervals_;
  std::vector<double> goodputAverages_;
  std::vector<double> rpmAverages_;  // from the interval goodput became stable on
  Interval current_;
  Stage stage_ = Stage::Goodput;
  int stageStart_ = 0;
  bool goodputStable_ = false;
  bool responsivenessStable_ = false;
  bool stopped_ = false;
  bool noMore_ = false;
  int lost_ = 0;
};

}  // namespace qv
