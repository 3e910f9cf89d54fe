#pragma once
// When each target of the exporter runs next. One measurement at a time per process: a target
// that falls due while another runs waits its turn, and targets due together go in the order
// they are configured. Plain data over a millisecond clock the caller reads, so the rules are
// tested without waiting.
#include <QString>

#include <optional>
#include <vector>

namespace qv::cli {

class Schedule {
 public:
  // Every run is moved by up to this share of its interval, earlier or later, so that targets
  // and exporters started together drift apart and no run keeps meeting the scrape.
  static constexpr double kJitter = 0.1;

  struct Entry {
    QString name;
    qint64 everyMs = 0;
  };
  // The targets, in their order. A target that was there before keeps its due time when its
  // interval is the same; a new one (or one with a new interval) is due at `now`.
  void setTargets(const std::vector<Entry>& targets, qint64 now);
  // The first target due at `now`, taken off the schedule until ran() puts it back.
  std::optional<QString> takeDue(qint64 now);
  // A run of `name` that started at `started` ended at `ended`; jitter in [-1, 1]. The next run
  // keeps the cadence from the start, but never starts before the run ended.
  void ran(const QString& name, qint64 started, qint64 ended, double jitter);
  // The earliest due time, nullopt when nothing waits.
  std::optional<qint64> nextDue() const;

 private:
  struct Slot {
    QString name;
    qint64 everyMs = 0;
    std::optional<qint64> dueMs;  // none while it runs
  };
  std::vector<Slot> slots_;
};

}  // namespace qv::cli
