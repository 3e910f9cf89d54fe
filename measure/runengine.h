#pragma once
// The measurement run without a window. A run fetches URL 1 and URL 2 alternately, `rounds`
// times each (five in the window), with a pause after each download; it times every download
// with the tick counter, judges it, and after the last one estimates the line speed and gives
// the verdicts (measure/estimate.h).
//
// A face owns the HTTP client, the pause timers and the display. It calls the engine from its
// events, and the engine tells it through RunFace what to show and what to do next:
//   start(url1, url2)   the start command: reset, check the pair, stamp the start, download 1
//   connected()         the client's connect event: takes the connect ticks
//   succeeded(bytes)    the client's success event: records the figures, runs the per-download
//                       tests, then shows the row and arms a pause, or ends the run, or (after
//                       the last download) runs the final stage, EstimateLineSpeed
//   startDownload(u)    a pause has ended: the next download, of URL u
//   interrupt()         the user's interrupt: the download stops, the pause is disarmed
//   markOperated()      the user did something else meanwhile: the result will be refused
// An error of the client leaves fetch() and the engine as it is; the run then simply stops.
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "measure/estimate.h"
#include "measure/runstate.h"
#include "measure/urlpair.h"

namespace qv {

class RunFace {
 public:
  virtual ~RunFace() = default;
  virtual void showStatus(const Text& text) = 0;
  // A message box with one OK button; the run goes on once it is closed.
  virtual void showBox(const Text& text) = 0;
  // 0 to 100.
  virtual void setProgress(int percent) = 0;
  // The start command is disabled while a run is in progress.
  virtual void setRunning(bool running) = 0;
  // A start, before the pair is checked: the figures of the previous run go.
  virtual void clearResults() {}
  // The pair did not pass its rules; check.status tells why. The run does not start.
  virtual void refusePair(const UrlPairCheck& check) = 0;
  // The run's start, just before its first download.
  virtual void stampStart(const QDateTime& started) = 0;
  // Downloads URL u (0 or 1) at once; connected() and succeeded() are called inside.
  virtual void fetch(int u) = 0;
  // The figures of download (u, r) are recorded, before the tests judge them.
  virtual void recordDownload(int /*u*/, int /*r*/) {}
  // Download (u, r) passed its tests and is shown in its URL's row (all but the last).
  virtual void showRow(int u, int r) = 0;
  // Pause (kPauseMs in the window), then call startDownload(nextUrl).
  virtual void armPause(int nextUrl) = 0;
  // An interrupt: the download in progress, if any, ends now and an armed pause never fires.
  virtual void stopDownload() = 0;
  virtual void disarmPause() = 0;
  // Estimated speed as the result fields show it.
  virtual void showEstimate(const QString& kbpsText, const QString& mbpsText) = 0;
  // The run is one the result log keeps: append it now, before the verdicts.
  virtual void appendLog() = 0;
  // The verdicts are made: a face that keeps a fastest result compares it now.
  virtual void offerFastest(double /*kbps*/, std::int32_t /*mark*/) {}
};

// How a run came out, for faces that report it after the run.
struct RunResult {
  enum class Outcome {
    Running,    // not ended (yet): stopped by an error, interrupted, or still going
    Accepted,   // final stage without any mark
    Ended,      // a per-download test ended it: `test`, `status`, `message`
    Marked,     // final stage with a verdict mark 1 to 4: `mark`, `message`
    Disturbed,  // final stage refused (mark 5): `message`
  };
  Outcome outcome = Outcome::Running;
  int test = 0;
  std::int32_t mark = kMarkNone;
  Text status;
  Text message;
  // From the final stage on (not for Ended).
  std::optional<LineSpeed> speed;
};

class RunEngine {
 public:
  explicit RunEngine(RunFace& face, int rounds = kWindowRounds);

  void start(const QString& url1, const QString& url2, UrlRules rules = UrlRules::Window);
  // The same with the pair already checked (checkUrlPairRules()): a face that checks it before
  // anything else, so that a refused pair makes no connection, does not check it twice.
  void start(const UrlPairCheck& check);
  void startDownload(int u);
  void connected();
  void succeeded(std::int64_t bytesTotal);
  void interrupt();
  // A menu, another window, "登録" or "クリア" during the run: its timings are no longer trusted.
  void markOperated();

  // Times downloads with this monotonic nanosecond clock instead of the tick counter, and keeps a
  // wide table (measure/runstate.h): receive times in fractions of a millisecond, 64-bit sizes.
  // For faces that measure lines the tick counter is too coarse for; the window keeps its ticks.
  void setPreciseClock(std::function<std::int64_t()> nowNs);
  // Keeps a wide table with the tick counter's timings: the command line's two-file runs, whose
  // files may pass 2 GiB.
  void setWide(bool wide);
  // Called from recordDownload(): the download just recorded does not count. It is not tested,
  // and after the pause the same download is made again.
  void repeatDownload();

  const RunState& runState() const { return run_; }
  const MeasurementTable& measurements() const { return table_; }
  int rounds() const { return table_.rounds(); }
  // Downloads recorded so far in this run.
  int downloadsDone() const { return downloads_; }
  const RunResult& result() const { return result_; }

 private:
  bool runDownloadTests(bool measurable, int u, int r);
  void endRun(const RunEnd& end);
  void EstimateLineSpeed();

  RunFace& face_;
  RunState run_;
  MeasurementTable table_;
  RunResult result_;
  int downloads_ = 0;
  std::function<std::int64_t()> nowNs_;
  std::int64_t startNs_ = 0;
  std::int64_t connectNs_ = 0;
  std::int64_t afterConnectNs_ = 0;
  bool repeat_ = false;
};

}  // namespace qv
