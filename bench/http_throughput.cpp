// Downloads one large file from nginx on loopback, alternately with our HTTP client and with
// curl, and prints the throughput of both and our peak memory growth.
//
//   http_throughput [size_mib=1024] [rounds=5]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/bench_support.h"
#include "net/httpclient.h"
#include "platform/errors.h"
#include "tests/support/nginx_fixture.h"

namespace {

// Finds the /proc/self/status line that starts with `field` and returns the first token after it.
// After trimming, "VmRSS:\t  12345 kB" yields 12345, in kB as the kernel reports it. Returns -1 if
// the file cannot be opened or no line matches.
qint64 statusKib(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

// Makes VmHWM start again from the current resident size.
bool resetPeakRss() {
  // Writing "5" to clear_refs resets the process's peak resident size. Returns false if the open
  // or the one-byte write fails; main then prints the peak without computing growth.
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

}  // namespace

using qv::bench::median;
using qv::bench::mibPerSec;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The run count defaults to 5. If the arguments cannot be read, the result is empty and the
  // program exits with 2 before starting any server.
  const auto args = qv::bench::readSizeAndRounds(argc, argv, 5);
  if (!args) return 2;
  const auto [sizeMib, size, rounds] = *args;
  std::printf("generating %lld MiB ...\n", static_cast<long long>(sizeMib));
  // The fixture serves a single file, big.jpg, of `size` bytes. Every later check compares the
  // number of bytes received against this same `size`.
  qv::test::NginxFixture nginx({{QStringLiteral("big.jpg"), size}});
  if (!nginx.running()) {
    std::fprintf(stderr, "%s\n", qPrintable(nginx.errorText()));
    return 1;
  }
  const QString url = nginx.url(QStringLiteral("big.jpg"));

  qv::HttpClient client;
  // Warm the page cache and both code paths once, untimed.
  QProcess::execute(QStringLiteral("/usr/bin/curl"),
                    {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), url});
  // Resident size is sampled after the client exists and after the warm-up, and the peak is reset
  // right afterwards. That way the VmHWM read after the rounds covers only the timed downloads.
  const qint64 rssBefore = statusKib("VmRSS:");
  const bool peakReset = resetPeakRss();

  std::vector<double> ours, theirs;
  // The clock stops before the byte count is checked, so only the transfer is timed. A thrown
  // PlatformError or a short body returns false and records no figure.
  auto runOurs = [&] {
    QElapsedTimer t;
    t.start();
    try {
      client.Get(url);
    } catch (const qv::PlatformError& e) {
      std::fprintf(stderr, "our client: %s\n", e.what());
      return false;
    }
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (client.bytesReceived() != size) {
      std::fprintf(stderr, "our client: %lld of %lld bytes\n", static_cast<long long>(client.bytesReceived()),
                   static_cast<long long>(size));
      return false;
    }
    ours.push_back(mibPerSec(size, s));
    return true;
  };
  // With -w, curl prints "<bytes> <seconds>". The byte count must equal `size`, and its
  // time_total, in seconds, becomes the throughput. A run longer than 600000 ms (ten minutes), or
  // any nonzero exit, counts as failure.
  auto runCurl = [&] {
    QProcess curl;
    // curl's own transfer time, so its process start does not count against it.
    curl.start(QStringLiteral("/usr/bin/curl"),
               {QStringLiteral("-s"), QStringLiteral("--http1.0"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                QStringLiteral("-w"), QStringLiteral("%{size_download} %{time_total}"), url});
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
      std::fprintf(stderr, "curl failed\n");
      return false;
    }
    const QList<QByteArray> out = curl.readAllStandardOutput().split(' ');
    if (out.size() != 2 || out[0].toLongLong() != size) {
      std::fprintf(stderr, "curl: unexpected output\n");
      return false;
    }
    theirs.push_back(mibPerSec(size, out[1].toDouble()));
    return true;
  };

  for (int r = 0; r < rounds; ++r) {
    // The order alternates by round: with 5 rounds our client goes first in rounds 1, 3 and 5.
    // Because of short-circuit evaluation, a failure skips the second download, and the program
    // exits with 1 before back() is read from a vector that could be empty.
    const bool oursFirst = r % 2 == 0;
    if (!(oursFirst ? runOurs() : runCurl()) || !(oursFirst ? runCurl() : runOurs())) return 1;
    std::printf("round %d: ours %8.1f MiB/s   curl %8.1f MiB/s\n", r + 1, ours.back(), theirs.back());
    std::fflush(stdout);
  }
  const qint64 peak = statusKib("VmHWM:");
  // A ratio above 1 means our client's median throughput beat curl's.
  const double ratio = median(ours) / median(theirs);
  std::printf("median:  ours %8.1f MiB/s   curl %8.1f MiB/s   ratio %.3f\n", median(ours), median(theirs), ratio);
  // Without a successful reset, VmHWM may hold a peak from before the downloads, so no growth
  // figure is derived from it. Dividing by 1024 turns kB into MiB.
  if (peakReset) {
    std::printf("peak RSS growth during downloads: %.2f MiB (RSS before %.1f MiB, peak %.1f MiB)\n",
                double(peak - rssBefore) / 1024.0, double(rssBefore) / 1024.0, double(peak) / 1024.0);
  } else {
    std::printf("peak RSS %.1f MiB (could not reset the peak; RSS before %.1f MiB)\n", double(peak) / 1024.0,
                double(rssBefore) / 1024.0);
  }
  return 0;
}
