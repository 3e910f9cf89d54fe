#pragma once
// An "xdg-open" of the test's own, alone on PATH while the object lives: it records the URL it
// was given and exits with the given status, once released when it was told to wait.
//
//   qv::test::FakeOpener opener(3);               // "no method available"
//   qv::BrowserLauncher(url);                     // returns while the opener runs
//   QTest::qWaitFor([&] { return !boxes.entries.empty(); });
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace qv::test {

class FakeOpener {
 public:
  explicit FakeOpener(int exitStatus, bool waitForRelease = false);
  ~FakeOpener();
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  bool valid() const { return valid_; }
  // The URL of the last run, empty while none has run.
  QByteArray receivedUrl() const;
  // Lets a waiting opener exit.
  void release();

 private:
  QTemporaryDir dir_;
  QByteArray savedPath_;
  bool valid_ = false;
};

}  // namespace qv::test
