/*
 * Writes queued lines to a file descriptor from one detached thread, so post() only takes a lock
 * and never waits on write(). The object and the thread share one State through a shared_ptr.
 * post() appends under the mutex and wakes the thread. The thread writes the front line with the
 * mutex released and pops it only afterwards. The destructor sets closing, after which the thread
 * writes what is still queued and returns. Both full queues and failed writes add to the dropped
 * count.
 */
#include "exporter/linewriter.h"

#include <QString>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "linerun/clitext.h"
#include "linerun/output.h"

namespace qv::cli {

struct LineWriter::State {
  int fd = -1;
  // Lines allowed to wait behind the one being written; the constructor keeps it at 1 or more.
  std::size_t maxWaiting = 0;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<QByteArray> waiting;
  quint64 dropped = 0;
  // Set at the first failed write, so stderr is told only once; later failures are only counted.
  bool failed = false;
  bool closing = false;
};

namespace {

// All of it, or false with errno set.
bool writeAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
    // A signal that interrupts the call is retried. Any other error, or a write of 0 bytes, ends
    // the line as failed.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

LineWriter::LineWriter(int fd, int maxWaiting) : state_(std::make_shared<State>()) {
  state_->fd = fd;
  state_->maxWaiting = static_cast<std::size_t>(std::max(1, maxWaiting));
  // The thread owns a share of the state: it may outlive this object, blocked in write().
  std::thread([state = state_] {
    std::unique_lock lock(state->mutex);
    for (;;) {
      state->wake.wait(lock, [&] { return state->closing || !state->waiting.empty(); });
      // The queue is empty here only when closing, so lines queued before the destructor ran are
      // still written first.
      if (state->waiting.empty()) return;
      const QByteArray line = state->waiting.front();
      lock.unlock();
      const bool ok = writeAll(state->fd, line);
      // Read right after the write, before anything else can change errno, for the stderr message.
      const int error = errno;
      lock.lock();
      state->waiting.pop_front();
      if (ok) continue;
      ++state->dropped;
      if (!state->failed) {
        state->failed = true;
        lock.unlock();
        writeStream(stderr, (CliText::tr("quorvel-cli serve: cannot write a JSON line to standard output: %1")
                                 .arg(QString::fromLocal8Bit(std::strerror(error))) +
                             u'\n')
                                .toUtf8());
        lock.lock();
      }
    }
  }).detach();
}

LineWriter::~LineWriter() {
  std::lock_guard lock(state_->mutex);
  state_->closing = true;
  state_->wake.notify_all();
}

bool LineWriter::post(QByteArray line) {
  std::lock_guard lock(state_->mutex);
  // The line being written stays at the front of the queue until it is out.
  if (state_->waiting.size() >= state_->maxWaiting + 1) {
    // With maxWaiting 4, one line being written plus four waiting fill the queue, so the sixth
    // post in a row is dropped.
    ++state_->dropped;
    return false;
  }
  state_->waiting.push_back(std::move(line));
  state_->wake.notify_one();
  return true;
}

quint64 LineWriter::dropped() const {
  std::lock_guard lock(state_->mutex);
  return state_->dropped;
}

}  // namespace qv::cli
