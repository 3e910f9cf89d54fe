#pragma once
// What the download benchmarks share: their two arguments, the tools they need, medians.
#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "tests/support/nginx_fixture.h"

namespace qv::bench {

struct SizeAndRounds {
  qint64 sizeMib = 0;
  qint64 size = 0;  // bytes
  int rounds = 0;
};

// [size_mib=1024] [rounds]; nullopt (with the usage on stderr) when they are out of range, or
// when nginx or curl is missing.
inline std::optional<SizeAndRounds> readSizeAndRounds(int argc, char** argv, int defaultRounds) {
  SizeAndRounds a;
  a.sizeMib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
  a.rounds = argc > 2 ? QByteArray(argv[2]).toInt() : defaultRounds;
  a.size = a.sizeMib * 1024 * 1024;
  if (a.sizeMib <= 0 || a.size > 0x7FFFFFFF || a.rounds <= 0) {
    std::fprintf(stderr, "usage: %s [size_mib 1..2047] [rounds]\n", argv[0]);
    return std::nullopt;
  }
  if (!qv::test::NginxFixture::installed() || !QFile::exists(QStringLiteral("/usr/bin/curl"))) {
    std::fprintf(stderr, "needs /usr/sbin/nginx and /usr/bin/curl\n");
    return std::nullopt;
  }
  return a;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double mibPerSec(qint64 bytes, double seconds) { return double(bytes) / (1024.0 * 1024.0) / seconds; }

}  // namespace qv::bench
