// Opens quorvel-history's window on a generated log and times it to the first drawn chart,
// then times table scrolling and one followed append (to the entry shown in the table and drawn).
//
//   history_open [entries=10000] [rounds=5]
//   history_open --write FILE [entries=10000] [days=60]   writes the log only (three hosts)
//   history_open --write-json FILE [entries=1000000]      the lines `measure --format json --upload`
//                               appends, some of uploads alone (bench/jsonlines.h)
//   history_open --idle FILE    the window on FILE until it has read it all and drawn: time, peak RSS
//                               (one process per figure, so that the peak is this log's)
//   history_open --million [entries=1000000]   --idle on that many of the window's entries and on
//                               as many JSON lines, each in a process of its own
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/jsonlines.h"
#include "gui/designer.h"
#include "history/historylog.h"
#include "history/historysummary.h"
#include "history/window/historychart.h"
#include "history/window/historymodel.h"
#include "history/window/historywindow.h"
#include "measure/estimate.h"
#include "measure/resultlog.h"
#include "measure/rundatetime.h"

using namespace Qt::StringLiterals;

namespace {

// Three hosts over `days` days up to now; one line slows down half-way, as after a provider's
// change.
QByteArray generateLog(int entries, int days) {
  const QString hosts[] = {u"speed.tokyo.example.jp"_s, u"speed.osaka.example.jp"_s, u"sapporo.example.jp:8080"_s};
  const double base[] = {85, 42, 12};
  QRandomGenerator random(12);
  const QDateTime end = QDateTime::currentDateTime();
  const qint64 span = qint64(days) * 24 * 3600;
  QByteArray out;
  for (int i = 0; i < entries; ++i) {
    const int h = static_cast<int>(random.bounded(3));
    const QDateTime at = end.addSecs(-span + span * i / std::max(1, entries));
    double mbps = base[h] * (0.8 + 0.4 * random.generateDouble());
    if (h == 0 && i > entries / 2) mbps *= 0.55;
    const double kbps = mbps * 1024;
    out += qv::resultLogBytes({u"http://%1/speed/big.jpg"_s.arg(hosts[h]), u"http://%1/speed/small.jpg"_s.arg(hosts[h]),
                               qv::formatRunDateTime(at), qv::formatFixed(kbps, 1, u"."_s),
                               qv::formatFixed(kbps / 1024, 3, u"."_s)});
  }
  return out;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Waits until the chart's viewport has painted once.
class PaintWatch : public QObject {
 public:
  bool painted = false;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      const bool r = QObject::eventFilter(o, e);
      static_cast<QWidget*>(o)->removeEventFilter(this);
      painted = true;
      return r;
    }
    return false;
  }
};

// Runs the event loop until done() holds, asking every 10 ms. processEvents() in a loop would not
// do: it drops WaitForMoreEvents, and its spinning took a core from the window's reading thread.
void waitUntil(const std::function<bool()>& done) {
  if (done()) return;
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  check.start(10);
  loop.exec();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Writing a log needs no display.
  if (argc > 1 && (qstrcmp(argv[1], "--write") == 0 || qstrcmp(argv[1], "--write-json") == 0) &&
      !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  qv::registerFontSubstitutions();
  QApplication::setFont(qv::designFont());
  const QStringList args = app.arguments();
  if (args.value(1) == u"--write") {
    const int entries = args.value(3, u"10000"_s).toInt();
    const int days = args.value(4, u"60"_s).toInt();
    return writeFile(args.value(2), generateLog(entries, days)) ? 0 : 1;
  }
  if (args.value(1) == u"--write-json")
    return qv::bench::writeJsonRuns(args.value(2), args.value(3, u"1000000"_s).toInt()) ? 0 : 1;
  if (args.value(1) == u"--million") {
    const int entries = args.value(2, u"1000000"_s).toInt();
    QTemporaryDir dir;
    const QString window = dir.filePath(u"resultlog.txt"_s), json = dir.filePath(u"runs.jsonl"_s);
    // Ten minutes apart, as a timer's runs: the same span for both.
    const int days = static_cast<int>(qint64(entries) * 600 / 86400) + 1;
    if (!writeFile(window, generateLog(entries, days)) || !qv::bench::writeJsonRuns(json, entries)) return 1;
    for (const QString& log : {window, json}) {
      std::printf("%s, %lld bytes:\n  ", qPrintable(QFileInfo(log).fileName()),
                  static_cast<long long>(QFile(log).size()));
      std::fflush(stdout);
      QProcess child;
      child.setProcessChannelMode(QProcess::ForwardedChannels);
      child.start(QCoreApplication::applicationFilePath(), {u"--idle"_s, log});
      if (!child.waitForFinished(-1) || child.exitCode() != 0) return 1;
    }
    return 0;
  }
  if (args.value(1) == u"--idle") {
    QElapsedTimer t;
    t.start();
    qv::HistoryWindow w(args.value(2));
    PaintWatch watch;
    w.chart->viewport()->installEventFilter(&watch);
    w.show();
    waitUntil([&] { return watch.painted && !w.loading(); });
    QApplication::processEvents();
    w.chart->viewport()->repaint();
    const double idle = t.nsecsElapsed() / 1e6;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Resident now, beside the peak: what the entries keep, and what reading them cost on the way.
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
      std::fclose(f);
    }
    const double cpu =
        double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    std::printf("%d entries: idle after %.0f ms (CPU %.0f ms), peak RSS %.1f MiB, at idle %.1f MiB\n",
                w.model->rowCount(), idle, cpu, u.ru_maxrss / 1024.0,
                double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0);
    return 0;
  }
  const int entries = args.value(1, u"10000"_s).toInt();
  const int rounds = args.value(2, u"5"_s).toInt();

  QTemporaryDir dir;
  const QString path = dir.filePath(u"resultlog.txt"_s);
  if (!writeFile(path, generateLog(entries, 60))) return 1;
  std::printf("platform %s, %d entries (%lld bytes)\n", qPrintable(QApplication::platformName()), entries,
              static_cast<long long>(QFile(path).size()));
  {
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext gl;
    const bool ok = gl.create() && gl.makeCurrent(&surface);
    std::printf("OpenGL: %s\n", ok ? qPrintable(u"available (%1)"_s.arg(
                                         QString::fromLatin1(reinterpret_cast<const char*>(glGetString(GL_RENDERER)))))
                                   : "not available");
  }

  {
    QElapsedTimer t;
    t.start();
    const qv::LogChunk chunk = qv::readResultLog(path);
    const double read = t.nsecsElapsed() / 1e6;
    t.restart();
    const auto summary = qv::summarizeByHost(chunk.records, QDateTime::currentDateTime());
    std::printf("of which: reading %.1f ms, summary %.1f ms (%zu hosts)\n", read, t.nsecsElapsed() / 1e6,
                summary.size());
  }
  // CPU time of this process as well: on a shared machine the wall clock mostly measures the others.
  auto cpuMs = [] {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
  };
  std::vector<double> open, scroll, follow, followCpu;
  for (int r = 0; r < rounds; ++r) {
    QElapsedTimer t;
    t.start();
    qv::HistoryWindow w(path);
    PaintWatch watch;
    w.chart->viewport()->installEventFilter(&watch);
    w.show();
    waitUntil([&] { return watch.painted && !w.loading(); });
    // Whatever layout the chart posted for later is done and drawn too: an upper bound.
    QApplication::processEvents();
    w.chart->viewport()->repaint();
    open.push_back(t.nsecsElapsed() / 1e6);
    if (w.model->rowCount() != entries) {
      std::printf("loaded %d entries, expected %d\n", w.model->rowCount(), entries);
      return 1;
    }

    // A page down at a time through the whole table, each page drawn.
    QScrollBar* bar = w.table->verticalScrollBar();
    const int pages = 100;
    t.restart();
    for (int p = 0; p < pages; ++p) {
      bar->setValue(bar->maximum() * p / pages);
      w.table->viewport()->repaint();
    }
    scroll.push_back(t.nsecsElapsed() / 1e6 / pages);

    // One entry appended by the main window's writer, until it is in the table and the chart.
    const QByteArray before = [&] {
      QFile f(path);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    t.restart();
    const double cpuBefore = cpuMs();
    if (!qv::appendResultLog(
             dir.path(),
             {u"http://speed.tokyo.example.jp/speed/big.jpg"_s, u"http://speed.tokyo.example.jp/speed/small.jpg"_s,
              qv::formatRunDateTime(QDateTime::currentDateTime()), u"50000.0"_s, u"48.828"_s})
             .written)
      return 1;
    waitUntil([&] { return w.model->rowCount() != entries; });
    w.chart->viewport()->repaint();
    follow.push_back(t.nsecsElapsed() / 1e6);
    followCpu.push_back(cpuMs() - cpuBefore);
    writeFile(path, before);
  }
  std::printf("open to every entry read and drawn: median %.1f ms (first %.1f ms) over %d rounds\n", median(open),
              open.front(), rounds);
  std::printf("table scroll, one page drawn: median %.2f ms\n", median(scroll));
  std::printf("appended entry in table and chart: median %.1f ms (CPU %.1f ms)\n", median(follow), median(followCpu));
  return 0;
}
