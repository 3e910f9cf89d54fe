#include "history/logfollower.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"

namespace qv {
namespace {
constexpr qsizetype kHeadSize = 256;
constexpr qint64 kReadBlock = 1 << 16;

// Reads up to size bytes at offset; -1 on an error.
qint64 readAt(int fd, char* data, qint64 size, qint64 offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, data, static_cast<size_t>(size), static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

void ResultLogFollower::restart() {
  offset_ = 0;
  reader_ = ResultLogReader();
  head_.clear();
  known_ = false;
}

ResultLogFollower::Update ResultLogFollower::poll(qint64 maxBytes) {
  Update u;
  // Without O_NONBLOCK a FIFO with no writer would hold the window in open() until one came.
  const Descriptor fd(::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    u.missing = true;
    u.restarted = offset_ > 0 || known_;
    restart();
    return u;
  }
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
    u.error = fileOpenError(path_).text();
    return u;
  }
  if (!S_ISREG(st.st_mode)) {
    // A FIFO or a device has no start to read again from, and may never end.
    u.error = fileOpenError(path_).text();
    u.notRegular = true;
    u.restarted = offset_ > 0 || known_;
    restart();
    return u;
  }
  const bool same = known_ && st.st_dev == device_ && st.st_ino == inode_;
  bool rewritten = same && st.st_size < offset_;
  if (same && !rewritten && !head_.isEmpty()) {
    QByteArray head(head_.size(), Qt::Uninitialized);
    rewritten = readAt(fd.get(), head.data(), head.size(), 0) != head.size() || head != head_;
  }
  if (known_ && (!same || rewritten)) {
    u.restarted = true;
    restart();
  }
  known_ = true;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  // In blocks, so a large log never sits in memory whole; the reader keeps an entry that is
  // still being written until its bytes arrive. Damage is only counted: a log of nothing but
  // damage must not become millions of reports.
  QByteArray block(kReadBlock, Qt::Uninitialized);
  qint64 n = 0;
  const qint64 start = offset_;
  while ((maxBytes < 0 || offset_ - start < maxBytes) &&
         (n = readAt(fd.get(), block.data(), block.size(), offset_)) > 0) {
    reader_.feed(QByteArrayView(block).first(n));
    offset_ += n;
    LogChunk c = reader_.take();
    u.chunk.records.insert(u.chunk.records.end(), std::make_move_iterator(c.records.begin()),
                           std::make_move_iterator(c.records.end()));
    for (const LogProblem& p : c.problems) u.damage.add(p);
  }
  if (n < 0) u.error = fileOpenError(path_).text();
  if (head_.size() < kHeadSize) {
    head_.resize(kHeadSize);
    const qint64 got = readAt(fd.get(), head_.data(), kHeadSize, 0);
    head_.resize(got > 0 ? got : 0);
  }
  u.offset = offset_;
  u.size = st.st_size;
  u.more = n > 0 && offset_ < st.st_size;
  u.chunk.consumed = offset_ - reader_.pendingBytes();
  u.chunk.nextLine = reader_.pendingLine();
  u.pendingBytes = reader_.pendingBytes();
  u.pendingLine = reader_.pendingLine();
  return u;
}

}  // namespace qv
