// Uploads a generated body to a URL and prints its rate twice: by the reply's status line (the
// whole request over the time to the answer) and by the acknowledged-bytes timeline (the steady
// part, from 10 % to 90 % of the body), with what the timeline shows of the ramp and stalls.
//
//   upload_rate [--post] [--cacert FILE] [--rounds N] [--local BYTES_PER_SEC] URL|- BYTES
//
// --local serves the upload itself on loopback, read at the given pace (URL is then "-").
#include <QCoreApplication>
#include <QSslCertificate>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "net/httpupload.h"
#include "platform/errors.h"
#include "tests/support/upload_server.h"

namespace {

using Timeline = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The first time the acknowledged bytes reached `bytes`, in ns from the request's start.
std::int64_t timeToReach(const Timeline& timeline, std::int64_t bytes) {
  const auto it = std::find_if(timeline.begin(), timeline.end(), [&](const auto& e) { return e.second >= bytes; });
  return it == timeline.end() ? -1 : it->first;
}

double mbitPerSec(std::int64_t bytes, std::int64_t ns) { return ns > 0 ? double(bytes) * 8e3 / double(ns) : 0; }

int usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--post] [--cacert FILE] [--rounds N] [--local BYTES_PER_SEC] URL|- BYTES\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  qv::HttpUpload upload;
  upload.setTimeouts(10000, 600000);
  int rounds = 1;
  qint64 localRate = -1;
  QList<QSslCertificate> cas;
  while (!args.isEmpty() && args.first().startsWith(u"--")) {
    const QString option = args.takeFirst();
    if (option == u"--post") {
      upload.setMethod(qv::HttpUpload::Method::Post);
    } else if (option == u"--cacert" && !args.isEmpty()) {
      cas = QSslCertificate::fromPath(args.takeFirst());
      if (cas.isEmpty()) return usage(argv[0]);
    } else if (option == u"--rounds" && !args.isEmpty()) {
      rounds = args.takeFirst().toInt();
    } else if (option == u"--local" && !args.isEmpty()) {
      localRate = args.takeFirst().toLongLong();
    } else {
      return usage(argv[0]);
    }
  }
  if (args.size() != 2 || rounds <= 0) return usage(argv[0]);
  const qint64 bytes = args[1].toLongLong();
  if (bytes <= 0) return usage(argv[0]);
  upload.setTlsAllowed(true, cas);

  std::unique_ptr<qv::test::UploadServer> local;
  QString url = args[0];
  if (localRate >= 0) {
    local = std::make_unique<qv::test::UploadServer>(qv::test::UploadServer::Script{.bytesPerSecond = localRate});
    url = local->url();
  }

  std::printf("%-5s %12s %12s %14s %14s %10s %8s %10s %8s\n", "round", "status_ms", "status_Mbps", "acked_10_90",
              "first_ack_ms", "entries", "stalls", "max_gap_ms", "rtt_ms");
  for (int round = 1; round <= rounds; ++round) {
    try {
      upload.Put(url, bytes);
    } catch (const qv::PlatformError& e) {
      std::fprintf(stderr, "round %d: %s\n", round, e.what());
      return 1;
    }
    const auto& f = upload.facts();
    const std::int64_t statusNs = f.statusLineNs - f.requestStartNs;
    const Timeline& t = f.timeline;
    const std::int64_t t10 = timeToReach(t, bytes / 10);
    const std::int64_t t90 = timeToReach(t, bytes * 9 / 10);
    // A stall: no acknowledgement for 50 ms or more between two samples that saw one.
    int stalls = 0;
    std::int64_t maxGap = 0;
    for (size_t i = 1; i < t.size(); ++i) {
      const std::int64_t gap = t[i].first - t[i - 1].first;
      maxGap = std::max(maxGap, gap);
      if (gap >= 50'000'000) ++stalls;
    }
    std::vector<std::int64_t> rtts = f.rttUs;
    std::sort(rtts.begin(), rtts.end());
    const double rttMs = rtts.empty() ? -1 : double(rtts[rtts.size() / 2]) / 1000.0;
    std::printf("%-5d %12.1f %12.2f %14.2f %14.1f %10zu %8d %10.1f %8.2f\n", round, double(statusNs) / 1e6,
                mbitPerSec(bytes + f.headBytes, statusNs),
                t10 >= 0 && t90 > t10 ? mbitPerSec(bytes * 9 / 10 - bytes / 10, t90 - t10) : 0.0,
                t.empty() ? -1.0 : double(t.front().first) / 1e6, t.size(), stalls, double(maxGap) / 1e6, rttMs);
    std::fflush(stdout);
  }
  return 0;
}
