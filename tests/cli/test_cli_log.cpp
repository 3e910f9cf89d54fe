// `quorvel-cli measure --log` on a disk that fails it for real: a file system that fills up in
// the middle of the entry, and a sync or close that the kernel fails (strace injects the error).
// An entry is in the log whole, or not at all; and once it is there it is not reported lost.
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "measure/resultlog.h"
#include "tests/cli/cli_process.h"
#include "tests/support/scripted_server.h"
#include "tests/support/workdir.h"

namespace {

using qv::test::ScriptedServer;
using qvtest::runCliThrough;

const qv::ResultLogEntry kEarlier{QStringLiteral("http://h/a.jpg"), QStringLiteral("http://h/b.jpg"),
                                  QStringLiteral("2003/08/14(木) 15:04:05"), QStringLiteral("7812.5"),
                                  QStringLiteral("7.629")};

class CliLogFault : public ::testing::Test {
 protected:
  // Like a line; with one round (below) no test compares two downloads, so the run gets through
  // to the end and is logged however busy the machine.
  CliLogFault() { qvtest::serveTwoFiles(server); }
  QStringList measure(const QString& log) const {
    return {QStringLiteral("measure"),
            QStringLiteral("--no-capacity"),
            QStringLiteral("--format=json"),
            QStringLiteral("--rounds=1"),
            QStringLiteral("--pause=5"),
            QStringLiteral("--log"),
            log,
            server.url(QStringLiteral("/large")),
            server.url(QStringLiteral("/small"))};
  }
  static QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
  }
  static void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  // strace with an injected fault in the calls on `path` only, or empty when tracing is not
  // possible here.
  static QStringList strace(const QString& path, const QString& call, const QString& error) {
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) return {};
    if (QProcess::execute(QStringLiteral("strace"),
                          {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-e"),
                           QStringLiteral("trace=none"), QStringLiteral("true")}) != 0) {
      return {};
    }
    return {QStringLiteral("strace"), QStringLiteral("-f"),
            QStringLiteral("-o"),     QStringLiteral("/dev/null"),
            QStringLiteral("-P"),     QFileInfo(path).canonicalFilePath(),
            QStringLiteral("-e"),     QStringLiteral("trace=") + call,
            QStringLiteral("-e"),     QStringLiteral("inject=%1:error=%2").arg(call, error)};
  }

  // LeakSanitizer's exit check cannot trace a process that strace already traces.
  static void untracedLeakCheck(QProcess& p) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + u':') + QStringLiteral("detect_leaks=0"));
    p.setProcessEnvironment(env);
  }

  qvtest::WorkDir dir;
  ScriptedServer server;
};

// A file system with 50 bytes left in its last page: the kernel takes 50 bytes of the entry and
// refuses the rest. Those 50 bytes must go again, or the log reader takes them for the start of
// the next entry.
TEST_F(CliLogFault, AnEntryTheDiskCannotHoldIsTakenBackWhole) {
  if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty() ||
      QProcess::execute(QStringLiteral("unshare"),
                        {QStringLiteral("-r"), QStringLiteral("-m"), QStringLiteral("true")}) != 0) {
    GTEST_SKIP() << "no user and mount namespaces here";
  }
  const QString fs = dir.file(QStringLiteral("fs"));
  ASSERT_TRUE(QDir().mkpath(fs));
  const QString log = fs + QStringLiteral("/log.txt");
  const QString after = dir.file(QStringLiteral("after.txt"));
  // 16 KiB of tmpfs is four pages; a log of four pages less 50 bytes leaves 50.
  const QString script = QStringLiteral(
                             "fs=$1; shift; mount -t tmpfs -o size=16k qvfull \"$fs\" 2>/dev/null || exit 77\n"
                             "head -c 16334 /dev/zero | tr '\\0' x > \"$fs/log.txt\" || exit 78\n"
                             "\"$@\"; rc=$?; cp \"$fs/log.txt\" \"%1\"; exit $rc")
                             .arg(after);
  const auto r = runCliThrough({QStringLiteral("unshare"), QStringLiteral("-r"), QStringLiteral("-m"),
                                QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), fs},
                               measure(log));
  if (r.exitCode == 77) GTEST_SKIP() << "cannot mount a file system of our own here";
  ASSERT_FALSE(r.crashed);
  EXPECT_EQ(r.exitCode, 1) << r.err.constData();
  // Said once, with the file and the system's reason; the window's words are the report's alone.
  EXPECT_TRUE(r.errText().endsWith(QStringLiteral("\nquorvel-cli: cannot write the result log %1: No space left on "
                                                  "device\n")
                                       .arg(log)))
      << r.err.constData();
  EXPECT_FALSE(r.errText().contains(u"Stream write error"_qs)) << r.err.constData();
  EXPECT_EQ(r.json()[u"log_error"].toString(), QStringLiteral("Stream write error."));
  EXPECT_EQ(read(after), QByteArray(16334, 'x'));
}

// The first entry of a log on a full disk: no empty log is left behind.
TEST_F(CliLogFault, AFailedFirstEntryLeavesNoLog) {
  if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty() ||
      QProcess::execute(QStringLiteral("unshare"),
                        {QStringLiteral("-r"), QStringLiteral("-m"), QStringLiteral("true")}) != 0) {
    GTEST_SKIP() << "no user and mount namespaces here";
  }
  const QString fs = dir.file(QStringLiteral("fs"));
  ASSERT_TRUE(QDir().mkpath(fs));
  const QString after = dir.file(QStringLiteral("after.txt"));
  // Four pages, all of them taken: a new file can be made, but nothing written to it.
  const QString script = QStringLiteral(
                             "fs=$1; shift; mount -t tmpfs -o size=16k qvfull \"$fs\" 2>/dev/null || exit 77\n"
                             "head -c 16384 /dev/zero > \"$fs/filler\" || exit 78\n"
                             "\"$@\"; rc=$?; ls -A \"$fs\" > \"%1\"; exit $rc")
                             .arg(after);
  const auto r = runCliThrough({QStringLiteral("unshare"), QStringLiteral("-r"), QStringLiteral("-m"),
                                QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), fs},
                               measure(fs + QStringLiteral("/log.txt")));
  if (r.exitCode == 77) GTEST_SKIP() << "cannot mount a file system of our own here";
  ASSERT_FALSE(r.crashed);
  EXPECT_EQ(r.exitCode, 1) << r.err.constData();
  EXPECT_EQ(r.errText().count(u"cannot write the result log %1/log.txt: No space left on device\n"_qs.arg(fs)), 1)
      << r.err.constData();
  EXPECT_FALSE(r.errText().contains(u"Stream write error"_qs)) << r.err.constData();
  EXPECT_EQ(read(after), "filler\n");
}

// The entry written but not synced (the disk reports an I/O error): it is taken back too.
TEST_F(CliLogFault, AnEntryThatDidNotReachTheDiskIsTakenBack) {
  const QString log = dir.file(QStringLiteral("log.txt"));
  const QByteArray earlier = qv::resultLogBytes(kEarlier);
  write(log, earlier);
  const QStringList through = strace(log, QStringLiteral("fdatasync"), QStringLiteral("EIO"));
  if (through.isEmpty()) GTEST_SKIP() << "cannot trace here";
  const auto r = runCliThrough(through, measure(log), {}, untracedLeakCheck);
  ASSERT_FALSE(r.crashed);
  EXPECT_EQ(r.exitCode, 1) << r.err.constData();
  EXPECT_EQ(r.json()[u"log_error"].toString(), QStringLiteral("Stream write error.")) << r.out.constData();
  EXPECT_EQ(read(log), earlier);
}

// A close that fails after the entry was written and synced: the entry is in the log, and the run
// says so, so that no one logs it again.
TEST_F(CliLogFault, AFailedCloseAfterASyncedEntryIsNoLoss) {
  const QString log = dir.file(QStringLiteral("log.txt"));
  const QByteArray earlier = qv::resultLogBytes(kEarlier);
  write(log, earlier);
  const QStringList through = strace(log, QStringLiteral("close"), QStringLiteral("EIO"));
  if (through.isEmpty()) GTEST_SKIP() << "cannot trace here";
  const auto r = runCliThrough(through, measure(log), {}, untracedLeakCheck);
  ASSERT_FALSE(r.crashed);
  EXPECT_NE(r.exitCode, 1) << r.err.constData();
  EXPECT_FALSE(r.json().contains(u"log_error")) << r.out.constData();
  const QByteArray now = read(log);
  ASSERT_TRUE(now.startsWith(earlier));
  const QByteArray added = now.sliced(earlier.size());
  EXPECT_EQ(added.count("URL1:,"), 1) << added.constData();
  EXPECT_TRUE(added.endsWith("Mbps\r\n\r\n")) << added.constData();
}

// A log that fails, each way the kernel can fail it: the report keeps the window's words, and
// stderr says which file it was and what the system said.
struct ReasonCase {
  const char* name;
  const char* call;
  const char* error;
  const char* reason;  // strerror's words in the C locale the tests run in
  const char* words;   // the window's
};

class CliLogReason : public CliLogFault, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(CliLogReason, NamesTheFileAndTheSystemsReason) {
  const ReasonCase& c = GetParam();
  const QString log = dir.file(QStringLiteral("log.txt"));
  const QByteArray earlier = qv::resultLogBytes(kEarlier);
  write(log, earlier);
  const QStringList through = strace(log, QString::fromLatin1(c.call), QString::fromLatin1(c.error));
  if (through.isEmpty()) GTEST_SKIP() << "cannot trace here";
  const auto r = runCliThrough(through, measure(log), {}, untracedLeakCheck);
  ASSERT_FALSE(r.crashed);
  EXPECT_EQ(r.exitCode, 1) << r.err.constData();
  const QString words = QString::fromUtf8(c.words);
  EXPECT_TRUE(r.errText().endsWith(
      QStringLiteral("\nquorvel-cli: cannot write the result log %1: %2\n").arg(log, QString::fromLatin1(c.reason))))
      << r.err.constData();
  EXPECT_FALSE(r.errText().contains(words)) << r.err.constData();
  EXPECT_EQ(r.json()[u"log_error"].toString(), words);
  EXPECT_EQ(read(log), earlier);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CliLogReason,
    ::testing::Values(ReasonCase{"DiskFull", "write", "ENOSPC", "No space left on device", "Stream write error."},
                      ReasonCase{"SyncFails", "fdatasync", "EIO", "Input/output error", "Stream write error."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
