#pragma once
// Replacing a file whole, for every file the programs rewrite (the state files, the exports): the
// new bytes go to a file beside the old one, which takes its place only once they are all written,
// flushed and synced to the disk. Any failure on the way leaves the old file as it was and the
// new one gone.
#include <QByteArrayView>
#include <QString>

#include <functional>

class QIODevice;

namespace qv {

// The data sync of a saved file before it replaces the old one: true when the data reached the
// disk. Tests make it fail; an empty function restores fdatasync. Returns the previous one.
using SaveSync = std::function<bool(int fd)>;
SaveSync setSaveSync(SaveSync sync);

// write() puts the content on the device it is given and may throw PlatformError itself.
// Throws PlatformError "ファイル %s を作成できません" when the file cannot be created or put in
// place, and "ストリームへの書き込みエラー" when writing, flushing or syncing fails; %s is the
// path as given.
void saveFile(const QString& path, const std::function<void(QIODevice&)>& write);
void saveFile(const QString& path, QByteArrayView bytes);

}  // namespace qv
