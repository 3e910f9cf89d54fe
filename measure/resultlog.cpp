#include "measure/resultlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/sjis.h"

using namespace Qt::StringLiterals;

namespace qv {
namespace {

bool writeAll(int fd, QByteArrayView bytes) {
  while (!bytes.isEmpty()) {
    const ssize_t n = ::write(fd, bytes.data(), static_cast<size_t>(bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // a write that takes nothing and says nothing
    if (n <= 0) return false;
    bytes = bytes.sliced(n);
  }
  return true;
}

// An entry is all there or not at all: a cut one would be read as the start of the next. So a
// failed write or sync takes the file back to the size it had (another program appending at the
// same moment is not guarded against; the window and the command line log one run at a time).
// Once the entry is synced it is on the disk, and an error from close() cannot undo that: it is
// not reported, or a retry by the caller would log the run twice.
// name: the file as the error text names it.
// removeNew: a log this entry created is removed again when the entry fails, so that a failed
// run leaves no empty log behind.
LogOutcome appendTo(const QString& path, const QString& name, const ResultLogEntry& entry, bool removeNew = false) {
  const auto failed = [](const PlatformError& e, int error) {
    return LogOutcome{false, e.text(), qt_error_string(error)};
  };
  const QByteArray file = QFile::encodeName(path);
  int fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
  bool created = false;
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
    // Made by someone else meanwhile: theirs to keep.
    if (fd < 0 && errno == EEXIST) fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
  }
  if (fd < 0) return failed(fileOpenError(name), errno);
  struct stat before {};
  if (::fstat(fd, &before) != 0) {
    const int error = errno;
    ::close(fd);
    return failed(fileOpenError(name), error);
  }
  // EINVAL: a pipe or a device (--log /dev/stderr), which has nothing to sync.
  const bool ok = writeAll(fd, resultLogBytes(entry)) && (::fdatasync(fd) == 0 || errno == EINVAL);
  const int error = errno;
  if (!ok && S_ISREG(before.st_mode) && ::ftruncate(fd, before.st_size) == 0) ::fdatasync(fd);
  ::close(fd);
  if (!ok && created && removeNew) ::unlink(file.constData());
  if (!ok) return failed(streamWriteError(), error);
  return {true, {}, {}};
}

}  // namespace

QByteArray resultLogBytes(const ResultLogEntry& e) {
  const QString text = u"URL1:,"_s + e.url1 + u",URL2:,"_s + e.url2 + u"\r\n"_s + e.started + u","_s + e.kbpsText +
                       u"kbps,"_s + e.mbpsText + u"Mbps\r\n\r\n"_s;
  return sjis::encode(text);
}

QString timerResultLog() {
  // The user timer's unit writes to %S/quorvel: XDG_STATE_HOME when it names a folder, as systemd
  // takes it, else ~/.local/state.
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (!QDir::isAbsolutePath(state)) state = QDir::homePath() + u"/.local/state"_s;
  return QDir::cleanPath(state + u"/quorvel/"_s + QString::fromUtf16(kResultLogName));
}

QStringList defaultResultLogCandidates() {
  const QString name = QString::fromUtf16(kResultLogName);
  return {name, u"run/"_s + name, timerResultLog()};
}

QString findResultLog() {
  for (const QString& path : defaultResultLogCandidates()) {
    if (QFileInfo(path).isFile()) return path;
  }
  return {};
}

LogOutcome appendResultLog(const QString& directory, const ResultLogEntry& entry) {
  const QString name = QString::fromUtf16(kResultLogName);
  return appendTo(QDir(directory).filePath(name), name, entry);
}

LogOutcome appendResultLogFile(const QString& path, const ResultLogEntry& entry) {
  return appendTo(path, path, entry, true);
}

}  // namespace qv
