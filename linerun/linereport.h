#pragma once
// What a measurement of a line reports: its options, its transfers' rows, its figures and
// warnings, and the exit status they make. The run (linerun/measurerun.h) fills it in; the
// outputs (linerun/report.h, linerun/openmetrics.h) and the exporter read it.
#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "linerun/capacityphase.h"
#include "measure/assessment.h"
#include "measure/fitsizes.h"
#include "measure/interval.h"
#include "measure/latencyfigures.h"
#include "measure/runengine.h"
#include "net/connection.h"
#include "net/httpupload.h"
#include "net/latencyprobe.h"

namespace qv::cli {

enum ExitStatus : int {
  kExitAccepted = 0,
  kExitError = 1,
  kExitJudged = 2,  // a test ended the run or a verdict marked it
  kExitInterrupted = 130,
};

struct MeasureOptions {
  QString url1;
  QString url2;
  QString logFile;  // empty: no log
  int pauseMs = kPauseMs;
  int rounds = kWindowRounds;
  // Trusted for https besides the system's CA store.
  QList<QSslCertificate> extraCas;
  // Limits of each download (0: none): to connect, and for the whole download.
  int connectTimeoutMs = 0;
  int maxTimeMs = 0;
  // One file (url2 is then url1): the large and the small download are its first `large` and
  // `small` bytes; 0 and 0 fit them to the line with a probe first.
  bool oneUrl = false;
  std::int64_t large = 0;
  std::int64_t small = 0;
  double seconds = 2;
  std::int64_t maxBytes = std::int64_t{1} << 30;
  // The line's --max-bytes when maxBytes is this direction's share of it (for the messages); 0: the same.
  std::int64_t lineMaxBytes = 0;
  // The run sends instead of fetching: url1 (one URL) takes generated bodies of the fitted sizes.
  bool upload = false;
  HttpUpload::Method uploadMethod = HttpUpload::Method::Put;
  // Latency probes: at rest before the first transfer, and under load after the timed ones.
  bool idleLatency = false;
  bool loadedLatency = false;
  // The latency probes' URL where the server names a small object for them (--nq); else url1.
  QString probeUrl;
  // After the timed transfers, the capacity phase (working conditions as the responsiveness draft
  // builds them) instead of the fixed load of four; `connections` > 0 fixes their number.
  bool capacity = false;
  int connections = 0;
  WorkingParameters working;
  // A log entry that cannot be written is said on stderr (the exporter says each kind once).
  bool tellLogError = true;
  // A working phase came just before this run (the downloads' latency under load): its first
  // transfer waits the pause first. restMs: the latency at rest the line must come back near
  // after this run's own working phase, when the run has no probes at rest of its own.
  bool afterWork = false;
  std::optional<double> restMs;
};

// The codes of the warnings a run can give (measure/assessment.h).
namespace warning = ::qv::warning;

// What the run shows about how sure its figure is.
struct RunWarning {
  QString code;
  QString text;
};

struct ProbeReport {
  std::int64_t bytes = 0;  // body bytes received
  double ms = 0;           // from the first byte to the last
  double ttfbMs = -1;
  std::optional<ProbeFigures> figures;
};

struct DownloadRow {
  int url = 0;         // 1 or 2
  int repetition = 0;  // from 1
  std::int32_t connectMs = 0;
  long double receiveMs = 0;
  std::int64_t bytes = 0;
  std::int64_t rate = 0;  // byte/s
  double ttfbMs = -1;     // request sent to first byte of the response; -1 unknown
  QString address;        // the server's address
  std::optional<Stall> stall;
  bool repeated = false;  // stalled and made again: its figures do not count
};

// Bytes on the wire, each way, counted as the transport counts them: heads included.
using WireBytes = qv::WireBytes;

// One direction of a line's measurement, the downloads or the uploads: the same record either way.
struct DirectionReport {
  using Stop = RunStop;
  // The URLs as given, without their passwords (as every output shows them).
  QString url1;
  QString url2;
  // Where each URL's first download was redirected to (without password); empty when it was not.
  QString finalUrl1;
  QString finalUrl2;
  QString host;
  int rounds = kWindowRounds;
  QDateTime started;    // invalid when the pair was refused
  QString startedText;  // as the window's Edit3 shows it
  std::vector<DownloadRow> transfers;
  RunResult result;
  QString kbpsText;  // as Edit31/Edit32 show them (the locale's decimal point)
  QString mbpsText;
  Stop stop = Stop::Finished;
  QString error;    // Refused, Error: as the window's status bar or error box words it
  QDateTime began;  // the clock when exec() began, whatever became of the run
  qint64 durationMs = 0;
  bool oneUrl = false;
  std::optional<ProbeReport> probe;
  std::int64_t plannedLarge = 0;  // one URL: the sizes asked for
  std::int64_t plannedSmall = 0;
  bool sizesFitted = false;
  std::int64_t wantedLarge = 0;  // what the line needed, where the file or the budget allowed less
  // Everything this direction moved: probe, timed transfers, repeats and the latency load.
  WireBytes bytes;
  std::optional<double> latencyMs;
  std::optional<SpeedInterval> interval;
  QString serverAddress;
  QString addressFamily;  // IPv4 or IPv6
  std::vector<RunWarning> warnings;
  // A rule of the command line's that held back a result the window's verdicts accepted (a
  // warning code); the result is then marked with the warning's text.
  QString heldBackBy;
  bool upload = false;
  bool uploadPost = false;
  // The window would log this run: the line writes the entry once both directions are in.
  bool logWanted = false;
  // Latency probes at rest, where this direction made them (the line's first), and under its load.
  std::vector<LatencyProbe::Sample> idleSamples;
  std::vector<double> loadedMs;  // handshake times of the probes answered under load
  // The capacity phase, when it ran.
  std::optional<CapacityReport> capacity;
};

// A line's measurement: the downloads, the upload, or both, each a direction of its own.
struct LineReport {
  using Stop = RunStop;
  std::optional<DirectionReport> download;
  std::optional<DirectionReport> upload;
  QString logError;   // the log could not be written (the result stands)
  QString logReason;  // and the system's reason

  // The direction that ran first: the line's start, host, rounds and latency at rest are its.
  const DirectionReport& first() const;
  // Every byte the line moved, both directions.
  WireBytes bytes() const;
  // Added up over the directions.
  qint64 durationMs() const;
};

// An address as the outputs show it: an IPv4 one without its IPv6 mapping.
QString addressText(const QHostAddress& a);

// The figures the latency probes give a run (download and upload together).
using ::qv::LatencyFigures;
LatencyFigures latencyFigures(const LineReport& report);
// Once both directions are in: a bufferbloat warning where loaded latency is far above that at rest.
void addBufferbloatWarnings(LineReport& line);

// The direction whose outcome is the line's: the worse of the two (the downloads when alike).
const DirectionReport& worseDirection(const LineReport& line);
// The worse of the download's and the upload's exit status.
int exitStatus(const LineReport& report);

}  // namespace qv::cli
