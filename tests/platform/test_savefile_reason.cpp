// saveFile's failures carry the system's reason beside the window's words, which stay as they are.
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/savefile.h"

using namespace Qt::StringLiterals;

namespace {

struct Failure {
  QString message, reason;
};

// Runs f and returns the message and reason of the qv::PlatformError it throws. If f returns
// normally, the message is "(no error)" with an empty reason, so a missing failure shows up in the
// EXPECTs.
template <typename F>
Failure failureOf(F&& f) {
  try {
    f();
  } catch (const qv::PlatformError& e) {
    return {e.message(), e.reason()};
  }
  return {u"(no error)"_s, {}};
}

TEST(SaveFileReason, CreateAndSyncFailuresSayWhy) {
  QTemporaryDir dir;
  const QString missing = dir.filePath(u"no-such-dir/out.prom"_s);
  const Failure create = failureOf([&] { qv::saveFile(missing, "x\n"); });
  EXPECT_EQ(create.message, u"ファイル %1 を作成できません"_s.arg(missing));
  EXPECT_TRUE(create.reason.contains(u"No such file or directory"_s)) << create.reason.toStdString();

  // The hook sets errno to ENOSPC and reports failure. It is put back right after the one save, so
  // later saves sync normally.
  const qv::SaveSync previous = qv::setSaveSync([](int) {
    errno = ENOSPC;
    return false;
  });
  const Failure sync = failureOf([&] { qv::saveFile(dir.filePath(u"out.prom"_s), "x\n"); });
  qv::setSaveSync(previous);
  EXPECT_EQ(sync.message, u"ストリームへの書き込みエラー"_s);
  EXPECT_EQ(sync.reason, u"No space left on device"_s);
  // Neither failed save leaves any file behind in the folder.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{});
}

}  // namespace
