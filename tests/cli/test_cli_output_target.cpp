// `measure --output` onto what is not a regular file: a device, a FIFO, /dev/stdout. Run as root
// from cron, renaming over such a node would put a regular file where /dev/null was. The devices
// are private nodes (mknod in a temporary folder) with the numbers of /dev/null and /dev/full.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <iostream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "tests/cli/cli_process.h"
#include "tests/support/scripted_server.h"

using namespace Qt::StringLiterals;

namespace {

using qv::test::ScriptedServer;

QStringList measureTo(const ScriptedServer& server, const QString& output) {
  return {u"measure"_s,   u"--format=json"_s,      u"--rounds=1"_s,
          u"--pause=5"_s, u"--no-latency"_s,       u"--output"_s,
          output,         server.url(u"/large"_s), server.url(u"/small"_s)};
}

struct stat statOf(const QString& path) {
  struct stat st {};
  ::lstat(QFile::encodeName(path).constData(), &st);
  return st;
}

bool isDevice(const QString& path, unsigned minorNumber) {
  const struct stat st = statOf(path);
  return S_ISCHR(st.st_mode) && ::major(st.st_rdev) == 1 && ::minor(st.st_rdev) == minorNumber;
}

// A node with /dev/null's (3) or /dev/full's (7) numbers; false where mknod is not permitted.
bool makeDevice(const QString& path, unsigned minorNumber) {
  return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, ::makedev(1, minorNumber)) == 0;
}

TEST(CliOutputTarget, DevicesAreWrittenToNeverReplaced) {
  QTemporaryDir dir;
  const QString null = dir.filePath(u"null"_s), full = dir.filePath(u"full"_s);
  if (!makeDevice(null, 3) || !makeDevice(full, 7)) GTEST_SKIP() << "mknod is not permitted here";
  ScriptedServer server;
  qvtest::serveTwoFiles(server);

  const auto toNull = qvtest::runCli(measureTo(server, null));
  // The run's own verdict (one short round is marked, 2) is no concern here; an error would be.
  EXPECT_NE(toNull.exitCode, 1) << toNull.err.constData();
  EXPECT_TRUE(isDevice(null, 3));

  const auto toFull = qvtest::runCli(measureTo(server, full));
  EXPECT_EQ(toFull.exitCode, 1);
  EXPECT_TRUE(toFull.errText().endsWith(u"quorvel-cli: cannot write %1: No space left on device\n"_s.arg(full)))
      << toFull.err.constData();
  EXPECT_TRUE(isDevice(full, 7));

  // /dev/stdout as a cron line has it (`--output /dev/stdout > /dev/null`): the caller's stdout
  // is written to, and neither the link nor the node behind it is touched.
  const QString link = dir.filePath(u"stdout"_s);
  ASSERT_TRUE(QFile::link(u"/proc/self/fd/1"_s, link));
  const auto throughLink =
      qvtest::runCli(measureTo(server, link), {}, [&](QProcess& p) { p.setStandardOutputFile(null); });
  EXPECT_NE(throughLink.exitCode, 1) << throughLink.err.constData();
  EXPECT_TRUE(S_ISLNK(statOf(link).st_mode));
  EXPECT_TRUE(isDevice(null, 3));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{u"full"_s, u"null"_s, u"stdout"_s}));
}

TEST(CliOutputTarget, FifoAndStdoutGetTheReport) {
  QTemporaryDir dir;
  ScriptedServer server;
  qvtest::serveTwoFiles(server);
  const QString fifo = dir.filePath(u"fifo"_s);
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  QByteArray read;
  std::thread reader([&] {
    QFile f(fifo);
    if (f.open(QIODevice::ReadOnly)) read = f.readAll();
  });
  const auto toFifo = qvtest::runCli(measureTo(server, fifo));
  // A reader still waiting for a writer (the run failed before writing) is let go.
  const int unblock = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
  if (unblock >= 0) ::close(unblock);
  reader.join();
  EXPECT_NE(toFifo.exitCode, 1) << toFifo.err.constData();
  EXPECT_TRUE(read.startsWith("{\"")) << read.constData();
  EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));

  // Through a link to the process's own stdout, here a pipe to this test.
  const QString link = dir.filePath(u"out"_s);
  ASSERT_TRUE(QFile::link(u"/proc/self/fd/1"_s, link));
  const auto throughLink = qvtest::runCli(measureTo(server, link));
  EXPECT_NE(throughLink.exitCode, 1) << throughLink.err.constData();
  EXPECT_FALSE(throughLink.json()[u"downloads"_s].toArray().isEmpty()) << throughLink.out.constData();
  EXPECT_TRUE(S_ISLNK(statOf(link).st_mode));
}

// A folder the report cannot go to is said before the run, not after it has moved its bytes.
TEST(CliOutputTarget, UnwritableFolderIsRefusedBeforeTheRun) {
  QTemporaryDir dir;
  const QString readOnly = dir.filePath(u"ro"_s);
  ASSERT_TRUE(QDir().mkpath(readOnly));
  const bool mounted = ::mount("tmpfs", QFile::encodeName(readOnly).constData(), "tmpfs", MS_RDONLY, "size=64k") == 0;
  struct Case {
    QString output;
    const char* reason;
  };
  const QList<Case> cases{{dir.filePath(u"missing/quorvel.prom"_s), "No such file or directory"},
                          {dir.path(), "Is a directory"},
                          {readOnly + u"/quorvel.prom"_s, "Read-only file system"}};
  ScriptedServer server;
  qvtest::serveTwoFiles(server);
  for (const Case& c : cases) {
    if (c.output.startsWith(readOnly) && !mounted) continue;
    const auto r = qvtest::runCli(measureTo(server, c.output));
    EXPECT_EQ(r.exitCode, 1) << c.reason;
    EXPECT_EQ(r.errText(), u"quorvel-cli: cannot write %1: %2\n"_s.arg(c.output, QString::fromUtf8(c.reason)));
  }
  EXPECT_EQ(server.requestCount(), 0);
  if (mounted) ::umount(QFile::encodeName(readOnly).constData());
  if (!mounted) std::cerr << "the read-only folder was left out: mount is not permitted here\n";
}

}  // namespace
