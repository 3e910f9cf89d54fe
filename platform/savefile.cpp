#include "platform/savefile.h"

#include <QSaveFile>

#include <unistd.h>

#include "platform/errors.h"

namespace qv {
namespace {

SaveSync g_sync;

bool syncData(int fd) {
  if (g_sync) return g_sync(fd);
  return ::fdatasync(fd) == 0;
}

}  // namespace

SaveSync setSaveSync(SaveSync sync) {
  SaveSync old = std::move(g_sync);
  g_sync = std::move(sync);
  return old;
}

void saveFile(const QString& path, const std::function<void(QIODevice&)>& write) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw fileCreateError(path);
  // An exception from write() leaves through QSaveFile's destructor, which drops the new file.
  write(file);
  // Qt 6.4's commit() puts the new file in place even when its own final flush or sync fails,
  // and QFileDevice buffers small writes, so a full disk shows only here: everything is checked
  // before the rename.
  if (file.error() != QFileDevice::NoError || !file.flush() || !syncData(file.handle())) {
    file.cancelWriting();
    throw streamWriteError();
  }
  if (!file.commit()) {
    if (file.error() == QFileDevice::WriteError) throw streamWriteError();
    throw fileCreateError(path);
  }
}

void saveFile(const QString& path, QByteArrayView bytes) {
  saveFile(path, [bytes](QIODevice& device) {
    if (device.write(bytes.data(), bytes.size()) != bytes.size()) throw streamWriteError();
  });
}

}  // namespace qv
