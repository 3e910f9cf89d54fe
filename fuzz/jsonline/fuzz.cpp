// A JSON line read by hand against Qt's parser: on any bytes, where the hand reader answers, its
// answer is Qt's to the bit (the verdict, every text and figure, a zero's sign).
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
  const std::optional<qv::jsonline::Run> hand = qv::jsonline::readByHand(line);
  if (!hand) return 0;
  const qv::jsonline::Run qt = qv::jsonline::readWithQt(line);
  check(hand->verdict == qt.verdict);
  check(sameBits(hand->kbps, qt.kbps) && sameBits(hand->mbps, qt.mbps));
  check(hand->url1 == qt.url1 && hand->url2 == qt.url2 && hand->uploadUrl == qt.uploadUrl);
  check(hand->startText == qt.startText && hand->start == qt.start);
  check(hand->figures.has_value() == qt.figures.has_value());
  if (hand->figures) {
    for (int i = 0; i < qv::RunFigures::kFigures; ++i) check(sameBits(hand->figures->value[i], qt.figures->value[i]));
    check(hand->figures->warnings == qt.figures->warnings && hand->figures->result == qt.figures->result);
  }
  return 0;
}
