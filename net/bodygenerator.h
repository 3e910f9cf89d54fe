#pragma once
// The bodies of uploads: bytes made in memory as they go out, never read from a disk.
#include <QtGlobal>

#include <cstdint>
#include <cstring>

namespace qv {

// SplitMix64: a few cycles a word, and its output passes the statistical tests that matter here,
// so no compressor between us and the server can shrink the body.
struct BodyGenerator {
  std::uint64_t state = 0;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  void fill(char* out, qint64 n) {
    qint64 i = 0;
    for (; i + 8 <= n; i += 8) {
      const std::uint64_t word = next();
      std::memcpy(out + i, &word, 8);
    }
    if (i < n) {
      const std::uint64_t word = next();
      std::memcpy(out + i, &word, std::size_t(n - i));
    }
  }
};

}  // namespace qv
