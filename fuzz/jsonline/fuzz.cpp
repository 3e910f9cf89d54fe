// A JSON line read with simdjson against Qt's parser, the reference: on any bytes, where simdjson's
// reading answers, its answer is Qt's to the bit (the verdict, every text and figure, a zero's sign).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "history/historyjson.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArrayView line(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::optional<qv::jsonline::Run> fast = qv::jsonline::readWithSimdjson(line);
  if (!fast) return 0;
  const qv::jsonline::Run qt = qv::jsonline::readWithQt(line);
  check(fast->verdict == qt.verdict);
  check(sameBits(fast->kbps, qt.kbps) && sameBits(fast->mbps, qt.mbps));
  check(fast->url1 == qt.url1 && fast->url2 == qt.url2 && fast->uploadUrl == qt.uploadUrl);
  check(fast->startText == qt.startText && fast->start == qt.start);
  check(fast->figures.has_value() == qt.figures.has_value());
  if (fast->figures) {
    for (int i = 0; i < qv::RunFigures::kFigures; ++i) check(sameBits(fast->figures->value[i], qt.figures->value[i]));
    check(fast->figures->warnings == qt.figures->warnings && fast->figures->result == qt.figures->result);
  }
  return 0;
}
