// Files quorvel-cli cannot open or write: every message has the program's prefix, names the file
// and gives the system's reason, so that a cron job's mail says what to fix.
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include "tests/cli/cli_process.h"
#include "tests/support/scripted_server.h"

using namespace Qt::StringLiterals;

namespace {

// `setpriv` to run as nobody, or empty where that cannot be (not root, no setpriv).
QStringList asNobody() {
  if (::geteuid() != 0 || QStandardPaths::findExecutable(u"setpriv"_s).isEmpty()) return {};
  return {u"setpriv"_s, u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s};
}

TEST(CliMessages, HistoryNamesTheFileAndTheReason) {
  QTemporaryDir dir;
  // Others may pass through: nobody reaches the file and is refused by its own mode.
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther);
  const QString closed = dir.filePath(u"closed.txt"_s);
  QFile(closed).open(QIODevice::WriteOnly);
  QFile::setPermissions(closed, {});
  struct Case {
    QString file;
    QStringList through;
    const char* reason;
  };
  QList<Case> cases{{u"/nonexist"_s, {}, "No such file or directory"},
                    {dir.filePath(u"none/resultlog.txt"_s), {}, "No such file or directory"},
                    {dir.path(), {}, "Is a directory"}};
  if (!asNobody().isEmpty()) cases.append({closed, asNobody(), "Permission denied"});
  for (const Case& c : cases) {
    for (const QString& format : {u"text"_s, u"csv"_s}) {
      const auto r = qvtest::runCliThrough(c.through, {u"history"_s, u"--format"_s, format, c.file});
      EXPECT_EQ(r.exitCode, 1) << r.err.constData();
      EXPECT_EQ(r.errText(), u"quorvel-cli: cannot open %1: %2\n"_s.arg(c.file, QString::fromUtf8(c.reason)));
      EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
    }
  }
  if (asNobody().isEmpty()) std::cerr << "the mode 000 case was left out: it needs root and setpriv\n";
}

// --log on a read-only file system is refused before the run, with its reason.
TEST(CliMessages, LogOnAReadOnlyFileSystem) {
  QTemporaryDir dir;
  const QByteArray fs = QFile::encodeName(dir.path());
  if (::mount("qvro", fs.constData(), "tmpfs", MS_RDONLY, "size=64k") != 0) GTEST_SKIP() << "mount is not permitted";
  qv::test::ScriptedServer server;
  qvtest::serveTwoFiles(server);
  const QString log = dir.filePath(u"resultlog.txt"_s);
  const auto r = qvtest::runCli({u"measure"_s, u"--rounds=1"_s, u"--no-latency"_s, u"--log"_s, log,
                                 server.url(u"/large"_s), server.url(u"/small"_s)});
  ::umount(fs.constData());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.errText(), u"quorvel-cli: cannot write the result log %1: Read-only file system\n"_s.arg(log));
  EXPECT_EQ(server.requestCount(), 0);
}

}  // namespace
