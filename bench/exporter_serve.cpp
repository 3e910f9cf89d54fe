// quorvel-cli serve against nginx on loopback:
//  1. memory over many scheduled runs: resident set size (VmRSS) after every 50 runs of a
//     target due every 10 ms, /metrics scraped between them;
//  2. /metrics while a run is in progress: the time to answer each of many scrapes during one
//     long paced download;
//  3. SIGTERM in the middle of that download: the time until the process has ended.
//
//   exporter_serve [runs=500] [scrapes=200]
//
// The soak: a one-URL and a two-URL target every 5 s, a scrape every second, for MINUTES (15 for
// the full soak): resident set size and open descriptors at each minute, scrape p50/p99 of each
// minute.
//
//   exporter_serve soak [minutes=15]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

#include "tests/support/nginx_fixture.h"

namespace {

using qv::test::NginxFixture;

// A nested event loop rather than a sleep, so QProcess output signals and network replies keep
// being delivered while waiting.
void waitMs(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// One serve child on a loopback port the system picks; its stdout lines are counted as finished
// runs and its stderr is kept to find the address.
class Serve {
 public:
  // Waits up to 300 × 100 ms = 30 s for "listening on" in stderr, stopping early if the process
  // exits; base_ stays empty on failure, which ok() reports.
  explicit Serve(const QStringList& args) {
    p_.setProgram(QStringLiteral(QV_CLI));
    p_.setArguments(QStringList{QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} +
                    args);
    QObject::connect(&p_, &QProcess::readyReadStandardOutput, &p_,
                     [this] { runs_ += p_.readAllStandardOutput().count('\n'); });
    QObject::connect(&p_, &QProcess::readyReadStandardError, &p_, [this] { err_ += p_.readAllStandardError(); });
    p_.start();
    for (int i = 0; i < 300 && !err_.contains("listening on") && p_.state() != QProcess::NotRunning; ++i) waitMs(100);
    static const QRegularExpression re(QStringLiteral("listening on (http://[^/]+)/"));
    base_ = re.match(QString::fromUtf8(err_)).captured(1);
  }
  // kill() here, not SIGTERM: a graceful stop is timed only through stopMs.
  ~Serve() {
    if (p_.state() != QProcess::NotRunning) {
      p_.kill();
      p_.waitForFinished(5000);
    }
  }
  bool ok() const { return !base_.isEmpty(); }
  int runs() const { return runs_; }
  // Example line "VmRSS:     12345 kB": mid(6) and trim give "12345 kB", the first word 12345; -1
  // when the file cannot be read or has no such line.
  long rssKib() const {
    QFile f(QStringLiteral("/proc/%1/status").arg(p_.processId()));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
      if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
  }
  // Milliseconds to a complete 200 answer of /metrics, -1 when none came.
  double scrapeMs(QNetworkAccessManager& nam) const {
    // The timer starts before the request is made, so setting up the request counts too.
    QElapsedTimer t;
    t.start();
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(base_ + QStringLiteral("/metrics"))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Bounds the wait at 10 s; a reply still unfinished then counts as failed.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // The reply may already have finished before the connection was made, and exec() would then
    // wait for the full timeout.
    if (!reply->isFinished()) loop.exec();
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    const bool good = reply->isFinished() && reply->error() == QNetworkReply::NoError && !reply->readAll().isEmpty();
    delete reply;
    return good ? ms : -1;
  }
  // Milliseconds from SIGTERM to the end of the process, -1 when it did not end or failed.
  double stopMs() {
    QElapsedTimer t;
    // The timer starts before the signal, so the figure covers delivery, shutdown and reaping.
    t.start();
    ::kill(static_cast<pid_t>(p_.processId()), SIGTERM);
    if (!p_.waitForFinished(10000)) return -1;
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    // Only a normal exit with code 0 within 10 s counts.
    return p_.exitStatus() == QProcess::NormalExit && p_.exitCode() == 0 ? ms : -1;
  }
  QByteArray err() const { return err_; }
  // One entry per open descriptor of the child.
  int openFds() const {
    return static_cast<int>(QDir(QStringLiteral("/proc/%1/fd").arg(p_.processId()))
                                .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                                .size());
  }

 private:
  QProcess p_;
  QByteArray err_;
  QString base_;
  int runs_ = 0;
};

// Nearest rank by truncated index p·(n−1): 200 values at p = 0.99 give index 197. Callers only
// pass non-empty vectors.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

int soak(int minutes) {
  // 8 MB at 4000 KiB/s: a one-URL run fits its sizes to a paced line and takes a few seconds.
  NginxFixture line(
      {{QStringLiteral("file"), 8 << 20}, {QStringLiteral("big"), 2 << 20}, {QStringLiteral("small"), 1 << 19}},
      4096000);
  // The comma operator prints the error and then returns 1.
  if (!line.running()) return std::fprintf(stderr, "%s\n", qPrintable(line.errorText())), 1;
  // The bench's pid in the name keeps two soaks running at once from sharing a file.
  QFile config(QDir::temp().filePath(QStringLiteral("quorvel-soak-%1.json").arg(QCoreApplication::applicationPid())));
  if (!config.open(QIODevice::WriteOnly)) return 1;
  config.write(
      QStringLiteral(R"({"targets": [
    {"name": "one", "url": "%1", "every": "5s", "rounds": 2, "pause": "100ms", "max_bytes": 40000000},
    {"name": "two", "url1": "%2", "url2": "%3", "every": "5s", "rounds": 2, "pause": "100ms"}]})")
          .arg(line.url(QStringLiteral("file")), line.url(QStringLiteral("big")), line.url(QStringLiteral("small")))
          .toUtf8());
  config.close();
  Serve serve({QStringLiteral("--config"), config.fileName()});
  // Removed once the constructor has returned, i.e. after the listening line or its 30 s timeout.
  config.remove();
  if (!serve.ok()) return std::fprintf(stderr, "serve did not start: %s\n", serve.err().constData()), 1;
  QNetworkAccessManager nam;
  std::printf("soak: %d min, targets one (one URL) and two (two URLs) every 5 s, a scrape every second\n", minutes);
  std::printf("minute  runs  RSS KiB  fds  scrapes  failed  p50 ms  p99 ms\n");
  std::vector<double> all;
  for (int minute = 1; minute <= minutes; ++minute) {
    std::vector<double> ms;
    int failed = 0;
    QElapsedTimer clock;
    clock.start();
    // Each scrape is scheduled against the minute's clock, not a fixed 1000 ms sleep, so scrape
    // time does not drift: a scrape ending 3120 ms in waits 880 ms; one that overruns makes the
    // next start at once.
    for (int second = 0; second < 60; ++second) {
      const double t = serve.scrapeMs(nam);
      if (t < 0) ++failed;
      else ms.push_back(t);
      const qint64 next = (second + 1) * 1000LL - clock.elapsed();
      if (next > 0) waitMs(static_cast<int>(next));
    }
    // Kept across minutes for the overall percentiles after the loop.
    all.insert(all.end(), ms.begin(), ms.end());
    // runs is the total so far, RSS and descriptors are values at this moment; the p50 and p99
    // cover only this minute's successful scrapes.
    std::printf("%6d  %4d  %7ld  %3d  %7zu  %6d  %6.2f  %6.2f\n", minute, serve.runs(), serve.rssKib(), serve.openFds(),
                ms.size(), failed, ms.empty() ? 0 : percentile(ms, 0.5), ms.empty() ? 0 : percentile(ms, 0.99));
    std::fflush(stdout);
  }
  if (!all.empty()) std::printf("all scrapes: p50 %.2f ms, p99 %.2f ms\n", percentile(all, 0.5), percentile(all, 0.99));
  // After the soak, the same server's SIGTERM-to-exit time.
  const double stop = serve.stopMs();
  std::printf("SIGTERM to exit (status 0): %.1f ms%s\n", stop, stop < 0 ? " (FAILED)" : "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 1 && QByteArray(argv[1]) == "soak") {
    if (!NginxFixture::installed()) return std::fprintf(stderr, "needs /usr/sbin/nginx\n"), 2;
    // Minutes below 1 become 1.
    return soak(argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 15);
  }
  const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 500;
  const int scrapes = argc > 2 ? QByteArray(argv[2]).toInt() : 200;
  // Memory is sampled every 50 runs, so fewer than 50 would give no sample.
  if (runs < 50 || scrapes < 1 || !NginxFixture::installed()) {
    std::fprintf(stderr, "usage: %s [runs>=50] [scrapes>=1]; needs /usr/sbin/nginx\n", argv[0]);
    return 2;
  }
  QNetworkAccessManager nam;

  {
    // Unpaced, so each run is short and runs follow every 10 ms.
    NginxFixture fast({{QStringLiteral("big"), 4 << 20}, {QStringLiteral("small"), 1 << 20}});
    if (!fast.running()) return std::fprintf(stderr, "%s\n", qPrintable(fast.errorText())), 1;
    Serve serve({QStringLiteral("--target"),
                 QStringLiteral("fast=%1,%2").arg(fast.url(QStringLiteral("big")), fast.url(QStringLiteral("small"))),
                 QStringLiteral("--every"), QStringLiteral("10ms"), QStringLiteral("--rounds"), QStringLiteral("1"),
                 QStringLiteral("--pause"), QStringLiteral("0")});
    if (!serve.ok()) return std::fprintf(stderr, "serve did not start: %s\n", serve.err().constData()), 1;
    std::printf("memory over %d scheduled runs (VmRSS, KiB)\n", runs);
    long first = -1;
    long last = -1;
    long peak = 0;
    // Marks are 50, 100, …; a runs value that is no multiple of 50 stops at the last mark below
    // it, e.g. 120 gives 50 and 100.
    for (int mark = 50; mark <= runs; mark += 50) {
      while (serve.runs() < mark) waitMs(5);
      // A scrape between samples, its time ignored, so /metrics handling is part of what the
      // memory figures cover.
      serve.scrapeMs(nam);
      last = serve.rssKib();
      if (first < 0) first = last;
      peak = std::max(peak, last);
      std::printf("  after %4d runs: %ld\n", serve.runs(), last);
    }
    // Growth is measured from the first sample, taken at mark 50, not from start-up.
    std::printf("  growth from run 50 to run %d: %+ld KiB (peak %ld)\n", runs, last - first, peak);
  }

  // Statistics over successful scrapes only; failures are given as a separate count.
  const auto report = [](const char* what, const std::vector<double>& ms, int failed) {
    std::printf("/metrics %s: %zu answers, %d failed; median %.2f ms, p99 %.2f ms, max %.2f ms, over 50 ms: %ld\n",
                what, ms.size(), failed, ms.empty() ? 0 : percentile(ms, 0.5), ms.empty() ? 0 : percentile(ms, 0.99),
                ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()),
                static_cast<long>(std::count_if(ms.begin(), ms.end(), [](double t) { return t > 50; })));
  };
  {
    // The same scrapes with nothing measured (the only run, to a closed port, ended at once): the
    // machine's own share of the figures.
    Serve serve({QStringLiteral("--target"), QStringLiteral("idle=http://127.0.0.1:9/a,http://127.0.0.1:9/b"),
                 QStringLiteral("--every"), QStringLiteral("1h")});
    if (!serve.ok()) return std::fprintf(stderr, "serve did not start: %s\n", serve.err().constData()), 1;
    while (serve.runs() < 1) waitMs(5);
    std::vector<double> ms;
    int failed = 0;
    for (int i = 0; i < scrapes; ++i) {
      const double t = serve.scrapeMs(nam);
      if (t < 0) ++failed;
      else ms.push_back(t);
      waitMs(10);
    }
    report("with no run in progress", ms, failed);
  }

  {
    // 40 MiB at 4000 KiB/s: ten seconds of download, far longer than the scrapes take.
    NginxFixture slow({{QStringLiteral("big"), 40 << 20}, {QStringLiteral("small"), 1 << 20}}, 4096000);
    if (!slow.running()) return std::fprintf(stderr, "%s\n", qPrintable(slow.errorText())), 1;
    Serve serve({QStringLiteral("--target"),
                 QStringLiteral("slow=%1,%2").arg(slow.url(QStringLiteral("big")), slow.url(QStringLiteral("small"))),
                 QStringLiteral("--every"), QStringLiteral("1h"), QStringLiteral("--rounds"), QStringLiteral("1")});
    if (!serve.ok()) return std::fprintf(stderr, "serve did not start: %s\n", serve.err().constData()), 1;
    waitMs(500);  // the first run starts at once
    std::vector<double> ms;
    int failed = 0;
    for (int i = 0; i < scrapes; ++i) {
      const double t = serve.scrapeMs(nam);
      if (t < 0) ++failed;
      else ms.push_back(t);
      waitMs(10);
    }
    // No stdout line yet means the only run had not finished, so every scrape overlapped the
    // download.
    const bool during = serve.runs() == 0;
    report(during ? "during a download (in progress throughout)" : "during a download (THE RUN ENDED MEANWHILE)", ms,
           failed);
    // SIGTERM while that download is normally still going.
    const double stop = serve.stopMs();
    std::printf("SIGTERM mid-download to exit (status 0): %.1f ms%s\n", stop, stop < 0 ? " (FAILED)" : "");
  }
  return 0;
}
