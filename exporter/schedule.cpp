/*
 * Tracks each target's next due time and hands out one due target at a time. takeDue() clears the
 * taken slot's due time so that it is not handed out again. ran() sets the next due time after the
 * run, and nextDue() tells the caller when to wake. setTargets rebuilds the slot list on a reload.
 */
#include "exporter/schedule.h"

#include <algorithm>
#include <cmath>

namespace qv::cli {

void Schedule::setTargets(const std::vector<Entry>& targets, qint64 now) {
  std::vector<Slot> next;
  next.reserve(targets.size());
  for (const Entry& e : targets) {
    const auto old = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.name == e.name; });
    if (old != slots_.end() && old->everyMs == e.everyMs) {
      // Kept whole, so a target that is running during the reload stays without a due time until
      // ran().
      next.push_back(*old);
    } else {
      next.push_back({e.name, e.everyMs, now});
    }
  }
  slots_ = std::move(next);
}

std::optional<QString> Schedule::takeDue(qint64 now) {
  Slot* first = nullptr;
  for (Slot& s : slots_) {
    // Strict < keeps the earlier slot on a tie, so targets due together come out in configured
    // order.
    if (s.dueMs && *s.dueMs <= now && (!first || *s.dueMs < *first->dueMs)) first = &s;
  }
  if (!first) return std::nullopt;
  first->dueMs.reset();
  return first->name;
}

void Schedule::ran(const QString& name, qint64 started, qint64 ended, double jitter) {
  const auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.name == name; });
  if (slot == slots_.end()) return;  // dropped by a reload while it ran
  const double j = std::clamp(jitter, -1.0, 1.0) * kJitter;
  // An interval of 3600000 ms with jitter 0.5 gives j = 0.05 and due = started + 3780000. A run
  // that ends later than that is due at once, at ended.
  const qint64 due = started + static_cast<qint64>(std::llround(static_cast<double>(slot->everyMs) * (1.0 + j)));
  slot->dueMs = std::max(due, ended);
}

std::optional<qint64> Schedule::nextDue() const {
  std::optional<qint64> first;
  for (const Slot& s : slots_) {
    if (s.dueMs && (!first || *s.dueMs < *first)) first = s.dueMs;
  }
  return first;
}

}  // namespace qv::cli
