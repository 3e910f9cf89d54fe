/*
 * Writes a shell script named xdg-open into a temporary folder and makes that folder the whole
 * PATH until the destructor restores it, which is why the script calls /bin/mv and /bin/sleep by
 * full path. When told to wait, the script polls for a go file that release creates.
 */
#include "tests/support/fake_opener.h"

#include <QFile>

namespace qv::test {

FakeOpener::FakeOpener(int exitStatus, bool waitForRelease) : savedPath_(qgetenv("PATH")) {
  if (!dir_.isValid()) return;
  const QByteArray d = QFile::encodeName(dir_.path());
  // Writing url.part and then moving it means receivedUrl never sees a partly written file.
  QByteArray script =
      "#!/bin/sh\nprintf '%s' \"$1\" > '" + d + "/url.part' && /bin/mv '" + d + "/url.part' '" + d + "/url'\n";
  if (waitForRelease) script += "while [ ! -e '" + d + "/go' ]; do /bin/sleep 0.02; done\n";
  script += "exit " + QByteArray::number(exitStatus) + "\n";
  QFile f(dir_.filePath(QStringLiteral("xdg-open")));
  if (!f.open(QIODevice::WriteOnly) || f.write(script) != script.size()) return;
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("PATH", d);
  valid_ = true;
}

FakeOpener::~FakeOpener() {
  release();
  qputenv("PATH", savedPath_);
}

QByteArray FakeOpener::receivedUrl() const {
  QFile f(dir_.filePath(QStringLiteral("url")));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void FakeOpener::release() {
  QFile go(dir_.filePath(QStringLiteral("go")));
  go.open(QIODevice::WriteOnly);
}

}  // namespace qv::test
