#pragma once
// Follows a result log that the main window keeps appending to: each poll reads only the bytes
// written since the last one. A file that shrank or whose beginning changed was replaced; it is
// then read again from the start.
#include <QByteArray>
#include <QString>

#include "platform/text.h"

#include "measure/historylog.h"

namespace qv {

class ResultLogFollower {
 public:
  explicit ResultLogFollower(QString path) : path_(std::move(path)) {}

  struct Update {
    LogChunk chunk;          // entries and problems new since the last poll
    bool restarted = false;  // the file was replaced: drop everything shown before
    bool missing = false;    // no file (yet): nothing shown
    // Bytes at the end that do not yet make a whole entry: an entry being written, one cut off
    // for good, or damage that no entry has followed yet.
    qint64 pendingBytes = 0;
    int pendingLine = 0;
    Text error;  // the file exists but cannot be read
  };

  Update poll();
  const QString& path() const { return path_; }

 private:
  void restart();

  QString path_;
  qint64 offset_ = 0;  // bytes read so far
  ResultLogReader reader_;
  QByteArray head_;  // the first bytes read, to notice a replaced file of the same size
};

}  // namespace qv
