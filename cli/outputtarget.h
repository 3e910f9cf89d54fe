#pragma once
// Where `measure --output FILE` puts the report. A regular file (or one not there yet) is replaced
// whole: written beside it, synced and renamed over it, so a scrape never reads half a file.
// Anything else is written straight to, as `> FILE` would: a device, a FIFO, or one of the
// process's descriptors through /dev/stdout. Renaming over those would leave a regular file where
// /dev/null was, which breaks the machine for everyone when run as root.
#include <QByteArray>
#include <QString>

namespace qv::cli {

class OutputTarget {
 public:
  explicit OutputTarget(QString path);

  // Before the run: the complete message when the report could not be written there (a missing or
  // read-only folder, a directory, a socket), else empty. Nothing is created.
  QString check() const;
  // The complete message when writing failed, else empty.
  QString write(const QByteArray& bytes) const;

 private:
  QString path_;
};

}  // namespace qv::cli
