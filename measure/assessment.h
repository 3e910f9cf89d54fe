#pragma once
// How far a finished run's figure can be trusted, beyond the window's verdicts: the warnings a run
// gives and the rules among them that hold back a result the verdicts accepted. Plain data in,
// plain data out; the caller words the findings and marks the result.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "measure/fitsizes.h"
#include "measure/interval.h"
#include "measure/runstate.h"

namespace qv {

// The codes of the warnings, as the outputs name them; kAll for those that list every one (the
// exporter's series).
namespace warning {
inline constexpr char kSmallNotSettled[] = "small_not_settled";
inline constexpr char kLargeShort[] = "large_short";
inline constexpr char kRangesIgnored[] = "ranges_ignored";
inline constexpr char kFileShort[] = "file_short";
inline constexpr char kBudgetLimited[] = "budget_limited";
inline constexpr char kAddressesDiffer[] = "addresses_differ";
inline constexpr char kIntervalWide[] = "interval_wide";
inline constexpr char kBurst[] = "burst";
inline constexpr char kStall[] = "stall";
inline constexpr char kLineUnsteady[] = "line_unsteady";
inline constexpr char kBufferbloat[] = "bufferbloat";
inline constexpr char kLossy[] = "lossy";
// The load beside the latency probes moved (almost) nothing: their figures are not loaded ones.
inline constexpr char kNoLoad[] = "no_load";
// The capacity phase: the server took fewer connections than asked, the byte budget ended the
// phase early, a load connection failed and ended it. Lossy comes from either: the probe's rate
// swung as a lossy line's does, or the load connections met loss.
inline constexpr char kConnectionsRefused[] = "connections_refused";
inline constexpr char kCapacityBudget[] = "capacity_budget";
inline constexpr char kCapacityFailed[] = "capacity_failed";
inline constexpr const char* kAll[] = {
    kSmallNotSettled,    kLargeShort, kRangesIgnored,  kFileShort,     kBudgetLimited, kAddressesDiffer,
    kIntervalWide,       kBurst,      kStall,          kLineUnsteady,  kBufferbloat,   kNoLoad,
    kConnectionsRefused, kLossy,      kCapacityBudget, kCapacityFailed};
}  // namespace warning

// The large transfers' mean receive time under which timer steps and stalls weigh too much, and
// under which (over one URL, where the sizes were the run's to choose) the figure is held back.
inline constexpr double kLargeShortMs = 1000;
inline constexpr double kLargeTooShortMs = 250;
// An estimate this many times what the large transfers sustained in their second halves carries a
// burst; one this far (relative) from it saw a line whose rate did not hold.
inline constexpr double kBurstAboveSustained = 1.03;
inline constexpr double kUnsteadyFraction = 0.1;
// The 95 % interval's half width (percent) above which the figure is called unsure, and above
// which it is not accepted at all: a line that swings this much has no one figure to give.
inline constexpr double kIntervalWidePercent = 5;
inline constexpr double kIntervalTooWidePercent = 10;

// A server address in IPv6 form (IPv4 mapped), so that one address compares equal however it
// was reached.
using AddressBytes = std::array<std::uint8_t, 16>;

// One transfer as the run recorded it, in order.
struct TransferFacts {
  int url = 0;  // 1 large, 2 small
  long double receiveMs = 0;
  double ttfbMs = -1;  // -1 unknown
  std::optional<Stall> stall;
  bool repeated = false;  // stalled and made again: its figures do not count
};

struct RunFacts {
  bool complete = false;  // finished with an estimate
  bool accepted = false;  // the window's verdicts accepted it
  double estimateKbps = 0;
  bool oneUrl = false;
  bool upload = false;
  std::int64_t smallSize = 0;   // the small transfer's size as asked for (0: the file's)
  std::int64_t smallBytes = 0;  // its size as transferred
  std::vector<TransferFacts> transfers;
  // Timelines of the transfers that count.
  std::vector<Timeline> smallTimelines;
  std::vector<Timeline> largeTimelines;
  std::vector<AddressBytes> addresses;  // every connection's peer, in order
  // One URL with fitted sizes: the probe, and whether its rate never held steady.
  std::optional<ProbeFigures> probe;
  bool probeUnsteady = false;
  bool lossy = false;  // ... and the sizes its swings needed were cut to the time bound (ProbePlan)
  bool rangesIgnored = false;
  bool fileShort = false;
  bool budgetLimited = false;
  std::int64_t wantedLarge = 0;  // the large size the line needed (file_short)
  // fitInterval() and medianRoundKbps() of the run's table.
  std::optional<SpeedInterval> interval;
  std::optional<double> roundKbps;

  // smallBytes, interval and roundKbps from the run's table.
  void setTable(const MeasurementTable& t);
};

// Where a transfer waited longer than its bytes needed at the line's pace: the probe's, where
// there was one, else the transfer's own mean rate.
std::optional<Stall> transferStall(const Timeline& timeline, const std::optional<ProbeFigures>& probe);

// A warning and what its text shows.
struct Finding {
  enum class Kind {
    SmallNotSettled,
    LargeShort,
    RangesIgnored,
    FileShort,  // bytes: the size wanted
    BudgetLimited,
    AddressesDiffer,   // index: the first address other than the first
    BurstInsideSmall,  // bytes, bytesPerSec: a burst the small file holds less than twice of
    BurstBeforeRate,   // the same, where the small file holds twice the burst
    Stall,             // stalls
    ProbeUnsteady,
    Lossy,                // bytesPerSec: the probe's mean rate
    BurstAboveSustained,  // percent above; bytesPerSec: the sustained rate
    SecondHalvesDiffer,   // bytesPerSec: sustained; estimateBytesPerSec
    RoundsDisagree,       // bytesPerSec: the rounds' median
    IntervalWide,         // percent: the interval's half width (held back beyond kIntervalTooWidePercent)
  };
  struct StalledTransfer {
    std::size_t number = 0;  // from 1, among all transfers
    double gapMs = 0;
    bool repeated = false;
  };
  Kind kind = Kind::SmallNotSettled;
  std::int64_t bytes = 0;
  double bytesPerSec = 0;
  double estimateBytesPerSec = 0;
  double percent = 0;
  std::size_t index = 0;
  std::vector<StalledTransfer> stalls;
};

// The warning code a finding is reported under.
const char* warningCode(Finding::Kind kind);

struct Assessment {
  std::optional<double> latencyMs;  // median time to first byte
  std::optional<SpeedInterval> interval;
  std::vector<Finding> findings;  // in the order the outputs list them
  // The finding whose rule holds the accepted result back (the first such rule to fire).
  std::optional<std::size_t> heldBackBy;
};

Assessment assessRun(const RunFacts& facts);

// How a transfer direction stopped, and what that makes of the run for its exit status (from the
// mildest to the most severe).
enum class RunStop { Finished, Refused, Error, Interrupted };
enum class RunSeverity { Accepted, Judged, Error, Interrupted };
// A result log that could not be written is an error whatever the result.
RunSeverity directionSeverity(RunStop stop, bool logFailed, bool accepted);
// Downloads and uploads together end as the worse of the two.
RunSeverity worseSeverity(RunSeverity a, RunSeverity b);

}  // namespace qv
