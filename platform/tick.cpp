/*
 * Supplies the millisecond tick, the nanosecond monotonic clock and the wall clock, each through a
 * replaceable source function. Tests install these sources; while a source is empty, the real
 * clock answers.
 */
#include "platform/tick.h"

#include <ctime>

namespace qv {
namespace {
std::function<Tick()> g_tick;
std::function<QDateTime()> g_clock;
std::function<std::int64_t()> g_ns;
}  // namespace

Tick tickCount() {
  if (g_tick) return g_tick();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Casting to Tick keeps only the low 32 bits of the millisecond count, so the tick wraps every
  // 2^32 ms; tickDiff absorbs the wrap.
  const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<Tick>(ms);
}

void setTickSource(std::function<Tick()> source) { g_tick = std::move(source); }

std::int64_t monotonicNs() {
  if (g_ns) return g_ns();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void setMonotonicNsSource(std::function<std::int64_t()> source) { g_ns = std::move(source); }

QDateTime currentDateTime() { return g_clock ? g_clock() : QDateTime::currentDateTime(); }

void setClockSource(std::function<QDateTime()> source) { g_clock = std::move(source); }

}  // namespace qv
