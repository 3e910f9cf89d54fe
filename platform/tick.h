#pragma once
// The millisecond tick counter: monotonic, 32 bits, wrapping after about 49.7 days.
#include <QDateTime>

#include <cstdint>
#include <functional>

namespace qv {

using Tick = std::uint32_t;

Tick tickCount();

// Differences are taken modulo 2^32, so a wrap between two readings does not disturb them.
inline std::int32_t tickDiff(Tick later, Tick earlier) { return static_cast<std::int32_t>(later - earlier); }

// The monotonic clock in nanoseconds, for timings finer than a tick.
std::int64_t monotonicNs();

// Tests replace the sources of time; an empty function restores the real one.
void setTickSource(std::function<Tick()> source);
void setMonotonicNsSource(std::function<std::int64_t()> source);

QDateTime currentDateTime();
void setClockSource(std::function<QDateTime()> source);

}  // namespace qv
