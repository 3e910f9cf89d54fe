#include "measure/logfollower.h"

#include <QFile>

#include "platform/errors.h"

namespace qv {
namespace {
constexpr qsizetype kHeadSize = 256;
}

void ResultLogFollower::restart() {
  offset_ = 0;
  nextLine_ = 1;
  head_.clear();
}

ResultLogFollower::Update ResultLogFollower::poll() {
  Update u;
  QFile file(path_);
  if (!file.exists()) {
    u.missing = true;
    u.restarted = offset_ > 0 || !head_.isEmpty();
    restart();
    return u;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    u.error = fileOpenError(path_).message();
    return u;
  }
  if (file.size() < offset_ || (!head_.isEmpty() && file.read(head_.size()) != head_)) {
    u.restarted = true;
    restart();
  }
  if (!file.seek(offset_)) {
    u.error = fileOpenError(path_).message();
    return u;
  }
  const QByteArray bytes = file.readAll();
  if (head_.size() < kHeadSize && file.seek(0)) head_ = file.read(kHeadSize);
  u.chunk = parseResultLog(bytes, nextLine_, false);
  offset_ += u.chunk.consumed;
  nextLine_ = u.chunk.nextLine;
  u.pendingBytes = bytes.size() - u.chunk.consumed;
  u.pendingLine = nextLine_;
  return u;
}

}  // namespace qv
