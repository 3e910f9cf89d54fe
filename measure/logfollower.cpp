/*
 * Reads a growing result log a piece at a time. poll() opens the file each time and treats a
 * shrunk file or changed first bytes as a replacement. It then seeks to the saved offset and feeds
 * new bytes to the reader in 64 KiB blocks, gathering finished entries and problems. offset_,
 * reader_ and head_ persist between polls, and restart() clears all three together.
 */
#include "measure/logfollower.h"

#include <QFile>

#include "platform/errors.h"

namespace qv {
namespace {
constexpr qsizetype kHeadSize = 256;
constexpr qint64 kReadBlock = 1 << 16;
}  // namespace

void ResultLogFollower::restart() {
  offset_ = 0;
  reader_ = ResultLogReader();
  head_.clear();
}

ResultLogFollower::Update ResultLogFollower::poll() {
  Update u;
  QFile file(path_);
  if (!file.exists()) {
    u.missing = true;
    // This is reported as a restart only when something had already been read or recorded.
    u.restarted = offset_ > 0 || !head_.isEmpty();
    restart();
    return u;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    u.error = fileOpenError(path_).text();
    return u;
  }
  // Reading the head moves the file position, which is why the seek to offset_ follows.
  if (file.size() < offset_ || (!head_.isEmpty() && file.read(head_.size()) != head_)) {
    u.restarted = true;
    restart();
  }
  if (!file.seek(offset_)) {
    u.error = fileOpenError(path_).text();
    return u;
  }
  // In blocks, so a large log never sits in memory whole; the reader keeps an entry that is
  // still being written until its bytes arrive.
  QByteArray block(kReadBlock, Qt::Uninitialized);
  qint64 n = 0;
  while ((n = file.read(block.data(), block.size())) > 0) {
    reader_.feed(QByteArrayView(block).first(n));
    offset_ += n;
    LogChunk c = reader_.take();
    u.chunk.records.insert(u.chunk.records.end(), std::make_move_iterator(c.records.begin()),
                           std::make_move_iterator(c.records.end()));
    u.chunk.problems.insert(u.chunk.problems.end(), c.problems.begin(), c.problems.end());
  }
  if (n < 0) u.error = fileOpenError(path_).text();
  // The head is taken again until kHeadSize bytes are known, so a short new file's head grows as
  // it is written.
  if (head_.size() < kHeadSize && file.seek(0)) head_ = file.read(kHeadSize);
  // Bytes the reader still holds as an unfinished entry are not counted as consumed.
  u.chunk.consumed = offset_ - reader_.pendingBytes();
  u.chunk.nextLine = reader_.pendingLine();
  u.pendingBytes = reader_.pendingBytes();
  u.pendingLine = reader_.pendingLine();
  return u;
}

}  // namespace qv
