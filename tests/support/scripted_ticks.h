#pragma once
// A scripted tick counter for whole runs: every download reads the counter four times (start,
// connect, after connect, success), so the script gives each download its connect and receive
// time. Figures and verdicts then do not depend on how fast the machine is. A run timed to the
// nanosecond reads that clock right after each tick, and gets the same scripted time.
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/tick.h"

namespace qv::test {

class ScriptedTicks {
 public:
  ScriptedTicks() {
    qv::setTickSource([this] { return next(); });
    qv::setMonotonicNsSource([this] { return now_ * 1'000'000; });
  }
  ~ScriptedTicks() {
    qv::setTickSource({});
    qv::setMonotonicNsSource({});
  }
  ScriptedTicks(const ScriptedTicks&) = delete;
  ScriptedTicks& operator=(const ScriptedTicks&) = delete;

  std::int64_t connectMs = 5;
  // Receive time of the download in progress: URL index and repetition, counted from 0.
  std::function<std::int64_t(int u, int r)> receiveMs = [](int u, int) { return u == 0 ? 1000 : 100; };
  // Which download is in progress, as URL index and repetition. By default the downloads are
  // counted from the first reading on; a run that restarts needs the engine's own record.
  std::function<std::pair<int, int>()> position;

 private:
  qv::Tick next() {
    const int phase = static_cast<int>(calls_ % 4);
    const int download = static_cast<int>(calls_ / 4);
    ++calls_;
    if (phase == 1) now_ += connectMs;
    if (phase == 3) {
      const auto [u, r] = position ? position() : std::pair{download % 2, download / 2};
      now_ += receiveMs(u, r);
    }
    return static_cast<qv::Tick>(now_);
  }
  // Starts near the wrap-around of the 32-bit counter: the differences must not notice.
  std::int64_t now_ = 0xFFFFF000LL;
  std::int64_t calls_ = 0;
};

}  // namespace qv::test
