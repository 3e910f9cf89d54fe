// quorvel-cli's estimate against the pace of a rate-limited nginx on loopback: 4000 KiB/s in
// 100 ms writes, nine writes for URL 1 and two for URL 2 (both under a second's worth, where nginx
// keeps its pace). Prints every run's estimate, its distance from the pace and the overhead; on an
// idle machine the estimate stays within 3 % of the pace.
//
//   cli_pace [runs=5]
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/nginx_fixture.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? QByteArray(argv[1]).toInt() : 5;
  if (runs <= 0 || !qv::test::NginxFixture::installed()) {
    std::fprintf(stderr, "usage: %s [runs]; needs /usr/sbin/nginx\n", argv[0]);
    return 2;
  }
  constexpr qint64 kRate = 4096000;
  constexpr qint64 kWrite = kRate * 100 / 1000;
  qv::test::NginxFixture nginx({{QStringLiteral("large.jpg"), 9 * kWrite}, {QStringLiteral("small.jpg"), 2 * kWrite}},
                               kRate);
  if (!nginx.running()) {
    std::fprintf(stderr, "%s\n", qPrintable(nginx.errorText()));
    return 1;
  }
  const double paceKbps = kRate * 8.0 / 1024.0;
  std::printf("pace %.1f kbps\n", paceKbps);
  std::vector<double> off;
  for (int i = 0; i < runs; ++i) {
    QProcess p;
    p.start(QStringLiteral(QV_CLI),
            {QStringLiteral("measure"), QStringLiteral("--format=json"), QStringLiteral("--pause=50"),
             nginx.url(QStringLiteral("large.jpg")), nginx.url(QStringLiteral("small.jpg"))});
    p.waitForFinished(120000);
    const QJsonObject j = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    const QString result = j[u"outcome"][u"result"].toString();
    if (!j[u"estimate"].isObject()) {
      std::printf("run %d: %s, no estimate\n", i + 1, qPrintable(result));
      continue;
    }
    const double kbps = j[u"estimate"][u"kbps"].toDouble();
    off.push_back(std::abs(kbps - paceKbps) / paceKbps * 100);
    std::printf("run %d: %s  %.1f kbps  %+.2f %%  overhead %.1f ms\n", i + 1, qPrintable(result), kbps,
                (kbps - paceKbps) / paceKbps * 100, j[u"overhead_ms"].toDouble());
  }
  if (!off.empty()) std::printf("median distance from the pace: %.2f %%\n", qv::bench::median(off));
  return 0;
}
