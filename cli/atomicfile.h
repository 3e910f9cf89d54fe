#pragma once
// A file replaced whole or not at all, for readers that may look at any moment (node_exporter's
// textfile collector): the bytes go to a new file in the same folder, which is synced to disk
// and renamed over the old one. QSaveFile does the same but goes on when the sync fails; here a
// failed sync is an error and the old file stays.
#include <QByteArray>
#include <QString>

namespace qv::cli {

// Empty on success, else why, for "cannot write FILE: <why>". The new file gets the old one's
// permissions, or those of a new file under the umask.
QString replaceFile(const QString& file, const QByteArray& bytes);

}  // namespace qv::cli
