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

#include "cli/metrics.h"
#include "cli/schedule.h"
#include "cli/serveconfig.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace qv::cli {

class LineWriter;
class SignalWatch;

// Where to serve: "ADDR:PORT", "[IPv6]:PORT", "localhost:PORT", or ":PORT" (every address of
// both families where the system has IPv6, else every IPv4 address).
struct ListenAddress {
  QString host;  // empty: every address
  quint16 port = 0;
};
std::optional<ListenAddress> parseListen(const QString& text);

// The budget of a scheduled run that names none: a thirtieth of 30 GiB a month spread over the
// day's runs (1 GiB a day), no less than 32 MiB (a run that can still fit its sizes) and no more
// than the 1 GiB of `measure`.
qint64 defaultMaxBytes(qint64 everyMs);

// Text for one stderr line: control characters (a newline in a name) shown escaped.
QString escapedForLine(const QString& text);

class Exporter : public QObject {
 public:
  struct Settings {
    int outputFd = 1;            // the JSON lines
    bool handleSignals = true;   // SIGTERM, SIGINT, SIGHUP (off where a test drives it in-process)
    int connectionLimit = 0;     // 0: from the descriptor limit
    int timeoutSeconds = 10;     // a request head not in, or a connection idle, for this long is closed
    int headLimitBytes = 16384;  // a larger request head is answered 431
    QString logOption;           // --log, which wins over the file's "log" at start and on reload
  };
  Exporter(ServeConfig config, QString configFile, Settings settings);
  Exporter(ServeConfig config, QString configFile);
  ~Exporter() override;

  // Binds and starts answering; false with the reason on stderr. The listening line names the
  // addresses bound, as URLs.
  bool listen(const ListenAddress& where);
  QStringList urls() const { return urls_; }
  quint16 port() const { return port_; }
  void start();
  // SIGTERM's work: the run in progress is cut short, the event loop ends with 0.
  void stop();

  // What a scrape gets.
  QByteArray render(Exposition flavour);
  // The answer to a GET of path (HEAD: the same without its body).
  struct Answer {
    unsigned status = 200;
    QByteArray type;
    QByteArray body;
  };
  Answer respond(const QByteArray& path, const QByteArray& accept);

 private:
  void runDue();
  void armNext();
  void finished(const QString& name, qint64 started, std::shared_ptr<MeasureReport> report);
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
  // Connections whose request head is not in yet, by when it began: cut at the timeout even when
  // it trickles in (the inactivity timeout alone would let a byte every few seconds hold it).
  struct Heads;
  std::unique_ptr<Heads> heads_;
  QTimer headTimer_;
  MHD_Daemon* daemon_ = nullptr;
  int listenFd_ = -1;
  quint16 port_ = 0;
  QStringList urls_;
};

}  // namespace qv::cli
