#pragma once
// `quorvel-cli measure`: the run engine driven without a window. The HTTP client and a pause
// timer take the place of NMHTTP1, Timer1 and Timer2; what the window would show goes into a
// report, and progress goes to stderr.
#include <QEventLoop>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

#include "linerun/capacityphase.h"
#include "linerun/linereport.h"
#include "measure/runengine.h"
#include "net/httpclient.h"
#include "net/httpupload.h"
#include "net/latencyprobe.h"
#include "platform/errors.h"

namespace qv::cli {

class Progress;

class MeasureRun : public QObject, private RunFace {
  Q_OBJECT
 public:
  explicit MeasureRun(MeasureOptions options, Progress* progress = nullptr, QObject* parent = nullptr);
  ~MeasureRun() override;

  // Runs the measurement to its end, an error or interrupt().
  DirectionReport exec();
  // Ctrl-C: the download in progress is abandoned at once, a pause is cut short.
  void interrupt();

 private:
  void step(const std::function<void()>& action);
  void finish();
  // One URL: the probe and the sizes; false when the run ends here (error, interrupt, budget).
  bool planSizes();
  // Leaves the line idle for ms (Ctrl-C ends it); false when interrupted.
  bool rest(int ms);
  void addFigures();
  // After the timed transfers: the latency of the line under working conditions.
  void measureUnderLoad();
  // After either: until the line is back at rest (bounded).
  void waitForRest();
  // Instead of it: the capacity phase, and the warnings it gives once the run's own are in.
  void measureCapacity();
  void addCapacityWarnings();
  std::int64_t leastLoad(double seconds) const;
  // --max-bytes on every path: a download is cut short once it would pass the budget, and the
  // run stops as soon as what it still needs (the sizes known so far) does not fit.
  void watchBudget();
  void keepBudget(std::int64_t bodyBytes);
  void checkRunFits();
  QString budgetText() const;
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
  // What the last transfer moved on the wire.
  WireBytes wireBytes() const;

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

  MeasureOptions options_;
  Progress* progress_;
  HttpClient client_;
  HttpUpload uploader_;
  LatencyProbe latency_;
  RunEngine engine_;
  QTimer pause_;
  int nextUrl_ = 0;
  QEventLoop loop_;
  DirectionReport report_;
  bool downloading_ = false;
  bool transferCounted_ = false;  // the transfer in progress is in report_.bytes
  bool probing_ = false;
  bool rangesIgnored_ = false;
  bool fileShort_ = false;
  bool budgetLimited_ = false;
  bool probeUnsteady_ = false;
  bool lossy_ = false;
  int repeats_ = 0;
  int countedDownloads_[2] = {0, 0};
  int fetching_ = 0;                      // the URL of the transfer in progress (0 or 1)
  std::int64_t fileSizes_[2] = {-1, -1};  // two URLs: each file's size once a reply told it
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
  CapacityPhase* capacity_ = nullptr;
};

}  // namespace qv::cli
