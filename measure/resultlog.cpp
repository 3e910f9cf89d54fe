#include "measure/resultlog.h"

#include <QDir>
#include <QFile>

#include "platform/errors.h"
#include "platform/sjis.h"

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// name: the file as the error text names it.
LogOutcome appendTo(const QString& path, const QString& name, const ResultLogEntry& entry) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return {false, fileOpenError(name).message()};
  const QByteArray bytes = resultLogBytes(entry);
  const bool ok = file.write(bytes) == bytes.size() && file.flush();
  file.close();
  if (!ok || file.error() != QFileDevice::NoError) {
    return {false, streamWriteError().message()};
  }
  return {true, {}};
}

}  // namespace

QByteArray resultLogBytes(const ResultLogEntry& e) {
  const QString text = u"URL1:,"_s + e.url1 + u",URL2:,"_s + e.url2 + u"\r\n"_s + e.started + u","_s +
                       e.kbpsText + u"kbps,"_s + e.mbpsText + u"Mbps\r\n\r\n"_s;
  return sjis::encode(text);
}

LogOutcome appendResultLog(const QString& directory, const ResultLogEntry& entry) {
  const QString name = QString::fromUtf16(kResultLogName);
  return appendTo(QDir(directory).filePath(name), name, entry);
}

LogOutcome appendResultLogFile(const QString& path, const ResultLogEntry& entry) {
  return appendTo(path, path, entry);
}

}  // namespace qv
