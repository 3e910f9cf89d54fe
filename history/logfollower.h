#pragma once
// Follows a result log that the main window keeps appending to: each poll reads only the bytes
// written since the last one. The file is known by its identity (device and inode), not by its
// name: a file renamed over it, a symlink pointed elsewhere, or one cut shorter is read again from
// the start, and appends are followed only while the file is the same one.
#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include "platform/text.h"

#include "history/historylog.h"

namespace qv {

class ResultLogFollower {
 public:
  explicit ResultLogFollower(QString path) : path_(std::move(path)) {}

  struct Update {
    LogChunk chunk;          // entries new since the last poll (its problems stay empty: see damage)
    DamageTally damage;      // damaged stretches new since the last poll, by kind
    bool restarted = false;  // the file was replaced: drop everything shown before
    bool missing = false;    // no file (yet): nothing shown
    // Bytes at the end that do not yet make a whole entry: an entry being written, one cut off
    // for good, or damage that no entry has followed yet.
    qint64 pendingBytes = 0;
    int pendingLine = 0;
    // Where reading stopped and how long the file was: a poll given a budget leaves the rest
    // (more) for the next one.
    qint64 offset = 0, size = 0;
    bool more = false;
    Text error;               // the file exists but cannot be read
    bool notRegular = false;  // and that is because it is no plain file (a FIFO, a device, a folder)
  };

  // Reads what was appended since the last poll; with maxBytes >= 0 at most about that many bytes.
  Update poll(qint64 maxBytes = -1);
  const QString& path() const { return path_; }

 private:
  void restart();

  QString path_;
  qint64 offset_ = 0;  // bytes read so far
  ResultLogReader reader_;
  QByteArray head_;  // the first bytes read, to notice a file rewritten in place to a greater size
  bool known_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace qv
