// Five whole measurements in a row, through the main window as a user makes them, against the
// run script's measuring server (scripts/measure-server.sh: nginx paced like a line). Prints each
// estimate, whether the window accepted it as the fastest result, and the spread. Goal: every run
// accepted, every estimate within 2 % of their mean.
//
//   measure_runs [runs=5]
//
// Real ticks and the window's real 2000 ms pauses: about 35 s per run.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "gui/designer.h"
#include "measure/estimate.h"
#include "platform/messages.h"
#include "window/mainwindow.h"

namespace {

const QString kScript = QStringLiteral(QV_SOURCE_DIR "/scripts/measure-server.sh");
const QString kConf = QStringLiteral(QV_SOURCE_DIR "/scripts/measure-server.conf.in");

quint16 freeLoopbackPort() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The server's pace in kbps (1 kbps = 1024 bit/s), from its limit_rate in KiB/s; 0 if not found.
double serverKbps() {
  QFile f(kConf);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const auto m = QRegularExpression(QStringLiteral("limit_rate\\s+(\\d+)k;")).match(QString::fromUtf8(f.readAll()));
  return m.hasMatch() ? m.captured(1).toDouble() * 8 : 0;
}

class MeasureServer {
 public:
  MeasureServer(const QString& dir, quint16 port) : port_(port) {
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(QStringLiteral("/bin/bash"), {kScript, dir, QString::number(port), QStringLiteral(QV_MAKE_JPEG)});
  }
  ~MeasureServer() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  bool waitReady() {
    for (int i = 0; i < 200 && process_.state() != QProcess::NotRunning; ++i) {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, port_);
      if (probe.waitForConnected(100)) return true;
      process_.waitForFinished(100);
    }
    return false;
  }
  QString url(const char* name) const {
    return QStringLiteral("http://127.0.0.1:%1/qv/%2").arg(port_).arg(QLatin1String(name));
  }

 private:
  QProcess process_;
  quint16 port_;
};

struct Run {
  bool ended = false;  // the window came back to idle
  bool accepted = false;
  double kbps = 0;
  double average1 = 0;
  double average2 = 0;
  QString status;
  QString why;  // a box, a mark or a failure, when not accepted
};

Run measureOnce(TForm1& form, qv::MessageRecorder& boxes) {
  Run r;
  boxes.entries.clear();
  // "クリア": the fastest result is 0 again, so an accepted run must replace it.
  QTest::mouseClick(form.Button3, Qt::LeftButton);
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  const bool settled = QTest::qWaitFor([&] { return form.Button1->isEnabled() || !boxes.entries.empty(); }, 120000);
  r.ended = settled && form.Button1->isEnabled();
  // A failed download leaves the run waiting for "測定中断".
  if (!r.ended) form.D1->trigger();
  r.status = form.statusText();
  const std::int32_t mark = form.engine().runState().DisturbanceMark;
  if (const auto speed = qv::computeLineSpeed(form.engine().measurements())) {
    r.kbps = speed->kbps;
    r.average1 = static_cast<double>(speed->average1);
    r.average2 = static_cast<double>(speed->average2);
  }
  const bool replaced = !form.Edit31->text().isEmpty() && form.Edit43->text() == form.Edit31->text();
  r.accepted = r.ended && r.status == u"測定終了" && boxes.entries.empty() && mark == qv::kMarkNone && replaced;
  if (!boxes.entries.empty()) r.why = boxes.entries.front().text;
  else if (!r.ended) r.why = QStringLiteral("did not end within 120 s");
  else if (mark != qv::kMarkNone) r.why = QStringLiteral("mark %1").arg(mark);
  else if (!replaced) r.why = QStringLiteral("fastest result not replaced");
  r.why.replace(u'\n', u' ');
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  qv::registerFontSubstitutions();
  const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 5;
  if (runs <= 0) {
    std::fprintf(stderr, "usage: %s [runs]\n", argv[0]);
    return 2;
  }
  QTemporaryDir work;
  const quint16 port = freeLoopbackPort();
  if (!work.isValid() || port == 0) {
    std::fprintf(stderr, "no temporary folder or no free port\n");
    return 1;
  }
  // The program keeps its files in the working directory.
  QDir::setCurrent(work.path());
  MeasureServer server(work.filePath(QStringLiteral("server")), port);
  if (!server.waitReady()) {
    std::fprintf(stderr, "the measuring server did not start\n");
    return 1;
  }

  qv::MessageRecorder boxes;
  TForm1 form;
  form.show();
  form.Edit1->setText(server.url("large.jpg"));
  form.Edit2->setText(server.url("small.jpg"));
  const double nominal = serverKbps();
  std::printf("server paced at %.1f kbps; %d runs\n", nominal, runs);

  std::vector<Run> results;
  for (int i = 0; i < runs; ++i) {
    results.push_back(measureOnce(form, boxes));
    const Run& r = results.back();
    std::printf("run %d: %10.1f kbps  avg URL 1 %7.1f ms  avg URL 2 %6.1f ms  %s%s%s\n", i + 1, r.kbps, r.average1,
                r.average2, r.accepted ? "accepted" : "NOT accepted", r.why.isEmpty() ? "" : ": ", qPrintable(r.why));
    std::fflush(stdout);
  }

  double sum = 0;
  for (const Run& r : results) sum += r.kbps;
  const double mean = sum / runs;
  double worst = 0;
  for (const Run& r : results) worst = std::max(worst, std::fabs(r.kbps - mean) / mean * 100);
  const auto [lo, hi] =
      std::minmax_element(results.begin(), results.end(), [](const Run& a, const Run& b) { return a.kbps < b.kbps; });
  const bool allAccepted = std::all_of(results.begin(), results.end(), [](const Run& r) { return r.accepted; });
  std::printf(
      "mean %.1f kbps (%+.2f %% from the server's pace); min %.1f, max %.1f, spread %.2f %%; "
      "largest deviation from the mean %.2f %%\n",
      mean, nominal > 0 ? (mean - nominal) / nominal * 100 : 0.0, lo->kbps, hi->kbps,
      (hi->kbps - lo->kbps) / mean * 100, worst);
  const bool met = allAccepted && worst <= 2.0;
  std::printf("goal (all accepted, all within 2 %% of the mean): %s\n", met ? "met" : "NOT met");
  return met ? 0 : 1;
}
