/*
 * Replaces a file through a hidden temporary beside it. The bytes are written in a loop, the
 * temporary gets its mode, is synced and closed, then renamed over the target. On any failure the
 * temporary is unlinked and the strerror text is returned.
 */
#include "cli/atomicfile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::cli {
namespace {

QString lastError() { return QString::fromLocal8Bit(std::strerror(errno)); }

mode_t modeFor(const QByteArray& path) {
  struct stat st {};
  if (::stat(path.constData(), &st) == 0) return st.st_mode & 07777;
  // An existing file keeps its permission bits. umask has no read-only form, so it is set and put
  // back at once; with mask 022 a new file gets 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

QString replaceFile(const QString& file, const QByteArray& bytes) {
  const QByteArray path = QFile::encodeName(file);
  QByteArray temp = QFile::encodeName(QFileInfo(file).absolutePath()) + "/." +
                    QFile::encodeName(QFileInfo(file).fileName()) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return lastError();
  QString error;
  qsizetype done = 0;
  while (error.isEmpty() && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    // EINTR retries the write, and a short write loops on for the rest.
    if (n < 0 && errno != EINTR) error = lastError();
    if (n > 0) done += n;
  }
  if (error.isEmpty() && ::fchmod(fd, modeFor(path)) != 0) error = lastError();
  if (error.isEmpty() && ::fsync(fd) != 0) error = lastError();
  if (::close(fd) != 0 && error.isEmpty()) error = lastError();
  if (error.isEmpty() && ::rename(temp.constData(), path.constData()) != 0) error = lastError();
  if (!error.isEmpty()) ::unlink(temp.constData());
  return error;
}

}  // namespace qv::cli
