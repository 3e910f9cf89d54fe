#pragma once
// The exporter behind `quorvel-cli serve`. Three threads, none waiting for another:
//
//   main (Qt event loop): schedule on the monotonic clock, signals, deadlines, recording results
//   runner (QThread):     one measureLine() at a time, its own event loop for the downloads
//   HTTP (libmicrohttpd): /metrics, /-/healthy, /-/ready rendered from the stored results
//
// A run never holds up a scrape, and a slow log, a full stdout pipe or a hung server never holds
// up SIGTERM: the process ends within a second whatever the runner is doing.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "exporter/httpfront.h"
#include "exporter/metrics.h"
#include "exporter/schedule.h"
#include "exporter/serveconfig.h"
#include "linerun/linerun.h"

namespace qv::cli {

class LineWriter;
class SignalWatch;

// The budget of a scheduled run that names none: a thirtieth of 30 GiB a month spread over the
// day's runs (1 GiB a day), no less than 32 MiB (a run that can still fit its sizes) and no more
// than the 1 GiB of `measure`.
qint64 defaultMaxBytes(qint64 everyMs);

// What a target's run measures: its URLs, rounds, pause and budget.
LineRequest lineRequest(const TargetConfig& target);
// The first target whose fixed files cannot fit its budget, "targets[i] (NAME): why"; empty when
// every one fits. Checked at start, on reload and by --check-config, never at every run.
QString targetsBudgetProblem(const ServeConfig& config);

// Text for one stderr line: control characters (a newline in a name) shown escaped.
QString escapedForLine(const QString& text);

class Exporter : public QObject {
 public:
  struct Settings {
    int outputFd = 1;           // the JSON lines
    bool handleSignals = true;  // SIGTERM, SIGINT, SIGHUP (off where a test drives it in-process)
    HttpFront::Limits http;
    QString logOption;  // --log, which wins over the file's "log" at start and on reload
    // --netrc or --netrc-file: read again on reload (a credential may have been replaced), and
    // wins over the file's "netrc".
    QString netrcOption;
  };
  Exporter(ServeConfig config, QString configFile, Settings settings);
  Exporter(ServeConfig config, QString configFile);
  ~Exporter() override;

  // Binds and starts answering; false with the reason on stderr. The listening line names the
  // addresses bound, as URLs.
  bool listen(const ListenAddress& where);
  QStringList urls() const { return front_ ? front_->urls() : QStringList(); }
  quint16 port() const { return front_ ? front_->port() : 0; }
  void start();
  // SIGTERM's work: the run in progress is cut short, the event loop ends with 0.
  void stop();

  // What a scrape gets.
  QByteArray render(Exposition flavour);
  // The answer to a GET of path, on the HTTP thread.
  using Answer = HttpAnswer;
  Answer respond(const QByteArray& path, const QByteArray& accept);

 private:
  void runDue();
  void armNext();
  void finished(const QString& name, qint64 started, std::shared_ptr<LineReport> report);
  void apply();
  void reload();
  void onSignal(int number);
  void interruptRun();
  static qint64 now();

  ServeConfig config_;
  QString configFile_;
  Settings settings_;
  std::mutex metricsMutex_;  // the HTTP thread renders while the main thread records
  ExporterMetrics metrics_;
  Schedule schedule_;
  std::unique_ptr<LineWriter> out_;
  std::unique_ptr<SignalWatch> signals_;
  QTimer timer_;
  QTimer deadline_;
  QThread runner_;
  QObject* runnerContext_ = nullptr;  // lives in runner_
  // Shared with the runner: asked between the two directions and at a run's start.
  std::shared_ptr<std::atomic<bool>> cut_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<void*>> current_ = std::make_shared<std::atomic<void*>>(nullptr);
  bool running_ = false;
  bool timedOut_ = false;
  bool stopping_ = false;
  std::set<QString> logFailuresTold_;
  std::unique_ptr<HttpFront> front_;
};

}  // namespace qv::cli
