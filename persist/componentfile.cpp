#include "persist/componentfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "persist/componentstream.h"
#include "platform/errors.h"

namespace qv {
namespace {

// A save cut off between QSaveFile's link and rename leaves the new file as "<name>.XXXXXX"
// beside the old one. Such a name holding nothing or a component record is ours and goes; any
// other file is left alone.
void removeLeftovers(const QString& path) {
  const QFileInfo target(path);
  // QSaveFile's temporary names end in six random letters of both cases; a user's own copy
  // ("qvstat.dat.backup") is one case only and must never be taken for ours.
  const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QRegularExpression::escape(target.fileName()) +
                                          QStringLiteral("\\.(?=[A-Za-z]*[A-Z])(?=[A-Za-z]*[a-z])[A-Za-z]{6}")));
  const QFileInfoList entries =
      target.absoluteDir().entryInfoList({target.fileName() + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden);
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink() || !pattern.match(entry.fileName()).hasMatch()) continue;
    QFile f(entry.filePath());
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray head = f.read(4);
    f.close();
    if (head.isEmpty() || head == QByteArrayView(kComponentSignature, 4)) QFile::remove(entry.filePath());
  }
}

}  // namespace

void saveComponentsFile(const QString& path, std::span<const ComponentState> states, const SaveDeviceFilter& filter) {
  removeLeftovers(path);
  saveFile(path, [&](QIODevice& file) {
    if (filter) {
      const std::unique_ptr<QIODevice> device = filter(file);
      writeComponents(*device, states);
    } else {
      writeComponents(file, states);
    }
  });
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
