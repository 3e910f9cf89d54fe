#include "cli/outputtarget.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "linerun/clitext.h"
#include "platform/errors.h"
#include "platform/savefile.h"

using namespace Qt::StringLiterals;

namespace qv::cli {
namespace {

struct Where {
  bool replace = true;  // renamed over; else opened and written as it is
  QByteArray path;      // the file itself, past every symlink
  int error = 0;        // why nothing can be written there (errno)
};

QByteArray folderOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return "."_ba;
  return slash == 0 ? "/"_ba : path.left(slash);
}

bool inProcfs(const QByteArray& folder) {
  struct statfs fs {};
  return ::statfs(folder.constData(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Follows the path's symlinks one by one, as QSaveFile would, but stops at /proc: a descriptor's
// link there (/dev/stdout -> /proc/self/fd/1) names its file only in words ("pipe:[42]", or
// "/dev/null" for whatever the caller's stdout is) and must be opened, never renamed over.
Where resolve(QByteArray path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return {true, path, errno == ENOENT ? 0 : errno};
    if (S_ISLNK(st.st_mode)) {
      const QByteArray folder = folderOf(path);
      if (inProcfs(folder)) return {false, path, 0};
      char target[PATH_MAX];
      const ssize_t n = ::readlink(path.constData(), target, sizeof target);
      if (n < 0) return {true, path, errno};
      path = target[0] == '/' ? QByteArray(target, n) : folder + '/' + QByteArray(target, n);
      continue;
    }
    if (S_ISREG(st.st_mode)) return {true, path, 0};
    if (S_ISDIR(st.st_mode)) return {true, path, EISDIR};
    // What `> socket` says too: a socket cannot be opened.
    if (S_ISSOCK(st.st_mode)) return {false, path, ENXIO};
    return {false, path, 0};
  }
  return {true, path, ELOOP};
}

}  // namespace

OutputTarget::OutputTarget(QString path) : path_(std::move(path)) {}

QString OutputTarget::check() const {
  const Where where = resolve(QFile::encodeName(path_));
  int error = where.error;
  if (error == 0) {
    // The new file is made in the folder and renamed there; a file opened as it is needs only itself.
    const QByteArray& needed = where.replace ? folderOf(where.path) : where.path;
    if (::access(needed.constData(), where.replace ? W_OK | X_OK : W_OK) != 0) error = errno;
  }
  if (error == 0) return {};
  return CliText::tr("quorvel-cli: cannot write %1: %2").arg(path_, QString::fromLocal8Bit(std::strerror(error)));
}

QString OutputTarget::write(const QByteArray& bytes) const {
  const Where where = resolve(QFile::encodeName(path_));
  const auto failed = [this](int error) {
    return CliText::tr("quorvel-cli: cannot write %1: %2").arg(path_, QString::fromLocal8Bit(std::strerror(error)));
  };
  if (where.error != 0) return failed(where.error);
  if (where.replace) {
    try {
      saveFile(QFile::decodeName(where.path), bytes);
    } catch (const PlatformError& e) {
      // The window's words, then the system's reason for them.
      return CliText::tr("quorvel-cli: cannot write %1: %2").arg(path_, errorText(e.text())) +
             (e.reason().isEmpty() ? QString() : u" ("_s + e.reason() + u')');
    }
    return {};
  }
  const int fd = ::open(where.path.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failed(errno);
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return failed(error);
    }
    done += n;
  }
  if (::close(fd) != 0 && errno != EINTR) return failed(errno);
  return {};
}

}  // namespace qv::cli
