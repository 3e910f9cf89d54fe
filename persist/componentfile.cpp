#include "persist/componentfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "persist/componentstream.h"
#include "platform/errors.h"

namespace qv {

void saveComponentsFile(const QString& path, std::span<const ComponentState> states, const SaveDeviceFilter& filter) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw fileCreateError(path);
  if (filter) {
    const std::unique_ptr<QIODevice> device = filter(file);
    writeComponents(*device, states);
  } else {
    writeComponents(file, states);
  }
  // Buffered bytes reach the disk only when flushed. Flush before commit: Qt 6.4's commit()
  // puts the new file in place even when its own final flush fails.
  if (!file.flush()) {
    file.cancelWriting();
    throw streamWriteError();
  }
  if (!file.commit()) {
    if (file.error() == QFileDevice::WriteError) {
      throw streamWriteError();
    }
    throw fileCreateError(path);
  }
}

bool loadComponentsFile(const QString& path, std::span<ComponentState> states) {
  if (!QFileInfo::exists(path)) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw fileOpenError(path);
  }
  readComponents(file, states);
  return true;
}

}  // namespace qv
