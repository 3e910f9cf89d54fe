#pragma once
// The exporter's JSON lines on a descriptor nobody may be reading. A thread of its own does the
// writing, so a full pipe or a stopped terminal holds up that thread alone; while it is held, a
// few lines wait and the rest are dropped and counted. A line is written whole or not started.
#include <QByteArray>

#include <memory>

namespace qv::cli {

class LineWriter {
 public:
  // fd stays open and owned by the caller. maxWaiting: lines kept while one is being written.
  explicit LineWriter(int fd, int maxWaiting = 4);
  // Returns at once: a writer stuck in write() is left to the end of the process.
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Queues one line; false when it was dropped.
  bool post(QByteArray line);
  // Lines dropped so far: not queued, or failed to write (the first failure is said on stderr).
  quint64 dropped() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace qv::cli
