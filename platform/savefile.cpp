#include "platform/savefile.h"

#include <QSaveFile>

#include <cerrno>
#include <unistd.h>

#include "platform/errors.h"

namespace qv {
namespace {

SaveSync g_sync;

bool syncData(int fd) {
  if (g_sync) return g_sync(fd);
  return ::fdatasync(fd) == 0;
}

// The system's words for the last failure, taken before cleaning up can change errno.
QString systemReason(int error) { return error != 0 ? qt_error_string(error) : QString(); }

}  // namespace

SaveSync setSaveSync(SaveSync sync) {
  SaveSync old = std::move(g_sync);
  g_sync = std::move(sync);
  return old;
}

void saveFile(const QString& path, const std::function<void(QIODevice&)>& write) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw fileCreateError(path).because(file.errorString());
  // An exception from write() leaves through QSaveFile's destructor, which drops the new file.
  write(file);
  // Qt 6.4's commit() puts the new file in place even when its own final flush or sync fails,
  // and QFileDevice buffers small writes, so a full disk shows only here: everything is checked
  // before the rename.
  errno = 0;
  if (file.error() != QFileDevice::NoError || !file.flush()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    throw streamWriteError().because(reason);
  }
  if (!syncData(file.handle())) {
    const QString reason = systemReason(errno);
    file.cancelWriting();
    throw streamWriteError().because(reason);
  }
  if (!file.commit()) {
    const QString reason = file.errorString();
    if (file.error() == QFileDevice::WriteError) throw streamWriteError().because(reason);
    throw fileCreateError(path).because(reason);
  }
}

void saveFile(const QString& path, QByteArrayView bytes) {
  saveFile(path, [bytes](QIODevice& device) {
    if (device.write(bytes.data(), bytes.size()) != bytes.size()) throw streamWriteError();
  });
}

}  // namespace qv
