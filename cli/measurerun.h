#pragma once
// `quorvel-cli measure`: the run engine driven without a window. The HTTP client and a pause
// timer take the place of NMHTTP1, Timer1 and Timer2; what the window would show goes into a
// report, and progress goes to stderr.
#include <QDateTime>
#include <QEventLoop>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "measure/assessment.h"
#include "measure/fitsizes.h"
#include "measure/interval.h"
#include "measure/latencyfigures.h"
#include "measure/runengine.h"
#include "platform/errors.h"
#include "platform/httpclient.h"
#include "platform/httpupload.h"
#include "platform/latencyprobe.h"

namespace qv::cli {

class Progress;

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
  // The run sends instead of fetching: url1 (one URL) takes generated bodies of the fitted sizes.
  bool upload = false;
  HttpUpload::Method uploadMethod = HttpUpload::Method::Put;
  // Latency probes: at rest before the first transfer, and under load after the timed ones.
  bool idleLatency = false;
  bool loadedLatency = false;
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

struct MeasureReport {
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
  std::vector<DownloadRow> downloads;
  RunResult result;
  QString kbpsText;  // as Edit31/Edit32 show them (the locale's decimal point)
  QString mbpsText;
  Stop stop = Stop::Finished;
  QString error;      // Refused, Error: as the window's status bar or error box words it
  QString logError;   // the log could not be written (the result stands)
  QString logReason;  // and the system's reason
  QDateTime began;    // the clock when exec() began, whatever became of the run
  qint64 durationMs = 0;
  bool oneUrl = false;
  std::optional<ProbeReport> probe;
  std::int64_t plannedLarge = 0;  // one URL: the sizes asked for
  std::int64_t plannedSmall = 0;
  bool sizesFitted = false;
  std::int64_t wantedLarge = 0;  // what the line needed, where the file or the budget allowed less
  std::int64_t bytesMoved = 0;   // heads and bodies received, the probe's too
  std::optional<double> latencyMs;
  std::optional<SpeedInterval> interval;
  QString serverAddress;
  QString addressFamily;  // IPv4 or IPv6
  std::vector<RunWarning> warnings;
  // A rule of the command line's that held back a result the window's verdicts accepted (a
  // warning code); the result is then marked with the warning's text.
  QString heldBackBy;
  // The transfers were uploads (the rows are then uploads too).
  bool upload = false;
  bool uploadPost = false;
  // No download was asked for: the figures are in `uploadReport` alone.
  bool uploadOnly = false;
  // Latency probes: at rest (before the first transfer) and under this run's working load.
  std::vector<LatencyProbe::Sample> idleSamples;
  std::vector<double> loadedMs;  // handshake times of the probes answered under load
  // The upload run after the downloads (--upload).
  std::shared_ptr<const MeasureReport> uploadReport;
};

// An address as the outputs show it: an IPv4 one without its IPv6 mapping.
QString addressText(const QHostAddress& a);

// The figures the latency probes give a run (download and upload together).
using ::qv::LatencyFigures;
LatencyFigures latencyFigures(const MeasureReport& report);
// Once both directions are in: a bufferbloat warning where loaded latency is far above that at rest.
void addBufferbloatWarnings(MeasureReport& download, MeasureReport* upload);

// The worse of the download's and the upload's exit status.
int exitStatus(const MeasureReport& report);

class MeasureRun : public QObject, private RunFace {
  Q_OBJECT
 public:
  explicit MeasureRun(MeasureOptions options, Progress* progress = nullptr, QObject* parent = nullptr);
  ~MeasureRun() override;

  // Runs the measurement to its end, an error or interrupt().
  MeasureReport exec();
  // Ctrl-C: the download in progress is abandoned at once, a pause is cut short.
  void interrupt();

 private:
  void step(const std::function<void()>& action);
  void finish();
  // One URL: the probe and the sizes; false when the run ends here (error, interrupt, budget).
  bool planSizes(const UrlPairCheck& check);
  void addFigures();
  // Leaves the line idle for ms (Ctrl-C ends it); false when interrupted.
  bool rest(int ms);
  // After the timed transfers: the latency of the line under working conditions.
  void measureUnderLoad();
  // After it: until the line is back at rest (bounded).
  void waitForRest();
  // One URL: a stalled download is made again while repeats and the byte budget allow.
  bool repeatStalled();
  QString failureText(const PlatformError& e) const;
  void holdBack(const char* code);
  // Gets url, or where its first download was redirected to.
  void download(const QString& url);
  void checkSameFile();
  // The transfer of the current direction, and what it showed.
  void transfer(const QString& url, std::int64_t bytes);
  const Timeline& timeline() const;
  QHostAddress peer() const;
  double ttfbMs() const;
  double uploadRttMs() const;
  std::int64_t bytesTransferred() const;
  std::int64_t sentBytes() const;
  std::int64_t headBytes() const;

  void showStatus(const Text& text) override;
  void showBox(const Text& text) override;
  void setProgress(int) override {}
  void setRunning(bool) override {}
  void refusePair(const UrlPairCheck& check) override;
  void stampStart(const QDateTime& started) override;
  void fetch(int u) override;
  void recordDownload(int u, int r) override;
  void showRow(int, int) override {}
  void armPause(int nextUrl) override;
  void stopDownload() override;
  void disarmPause() override;
  void showEstimate(const QString& kbpsText, const QString& mbpsText) override;
  void appendLog() override;
  void writeLog();

  MeasureOptions options_;
  Progress* progress_;
  HttpClient client_;
  HttpUpload uploader_;
  LatencyProbe latency_;
  RunEngine engine_;
  QTimer pause_;
  int nextUrl_ = 0;
  QEventLoop loop_;
  MeasureReport report_;
  bool downloading_ = false;
  bool probing_ = false;
  bool rangesIgnored_ = false;
  bool fileShort_ = false;
  bool budgetLimited_ = false;
  bool probeUnsteady_ = false;
  bool lossy_ = false;
  int repeats_ = 0;
  int countedDownloads_[2] = {0, 0};
  std::vector<Timeline> smallTimelines_;
  std::vector<Timeline> largeTimelines_;
  std::vector<QHostAddress> addresses_;
  // What each URL's replies said of the file, to tell one that changed during the run.
  struct FileIdentity {
    std::int64_t size = -1;
    QByteArray etag;
    QByteArray lastModified;
  };
  QHash<QString, FileIdentity> files_;
  QString current_;                    // the URL of the download in progress, as given
  QHash<QString, QString> finalUrls_;  // given URL -> where its first download ended, when redirected
  bool interrupted_ = false;
  bool done_ = false;
  QEventLoop* working_ = nullptr;  // while the line is under load for the latency probes, or at rest
  bool logPending_ = false;
};

}  // namespace qv::cli
