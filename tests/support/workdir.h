#pragma once
// Runs a test in an empty working directory of its own: the program keeps its files in the
// current directory.
#include <QDir>
#include <QTemporaryDir>

namespace qvtest {

class WorkDir {
 public:
  WorkDir() : old_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
  ~WorkDir() { QDir::setCurrent(old_); }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
  QString old_;
};

}  // namespace qvtest
