// Standard output and standard error that cannot take what quorvel-cli writes: a full device, a
// closed descriptor, a pipe whose reader has gone. Nothing may be lost without a word.
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "measure/resultlog.h"
#include "tests/cli/cli_process.h"
#include "tests/support/scripted_server.h"
#include "tests/support/workdir.h"

namespace {

using qv::test::ScriptedServer;
using qvtest::runCli;

const QString kFull = QStringLiteral("/dev/full");

QStringList measureArgs(const ScriptedServer& server, const QString& format) {
  return {
      QStringLiteral("measure"),   QStringLiteral("--no-capacity"),      QStringLiteral("--format"),          format,
      QStringLiteral("--pause=5"), server.url(QStringLiteral("/large")), server.url(QStringLiteral("/small"))};
}

// A log of a few entries in the working directory, for `history`.
void writeLog(const QString& path) {
  QFile log(path);
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  for (int i = 0; i < 3; ++i) {
    log.write(qv::resultLogBytes({QStringLiteral("http://h/a.jpg"), QStringLiteral("http://h/b.jpg"),
                                  QStringLiteral("2003/08/14(木) 15:04:0%1").arg(i), QStringLiteral("7812.5"),
                                  QStringLiteral("7.629")}));
  }
}

const auto toFull = [](QProcess& p) { p.setStandardOutputFile(kFull); };
const auto closedStdout = [](QProcess& p) { p.setChildProcessModifier([] { ::close(STDOUT_FILENO); }); };

TEST(CliOutput, FullOrClosedStdoutIsAWriteError) {
  if (!QFile::exists(kFull)) GTEST_SKIP() << "no /dev/full here";
  qvtest::WorkDir dir;
  writeLog(dir.file(QStringLiteral("resultlog.txt")));
  struct Case {
    QStringList args;
    std::function<void(QProcess&)> prepare;
    const char* reason;
  };
  const QString csv = QStringLiteral("--format=csv");
  for (const Case& c :
       {Case{{QStringLiteral("history"), csv}, toFull, "No space left on device"},
        Case{{QStringLiteral("history"), QStringLiteral("--format=json")}, closedStdout, "Bad file descriptor"},
        Case{{QStringLiteral("--version")}, toFull, "No space left on device"},
        Case{{QStringLiteral("history"), QStringLiteral("--help")}, closedStdout, "Bad file descriptor"}}) {
    const auto r = runCli(c.args, {}, c.prepare);
    const std::string what = c.args.join(u' ').toStdString() + " " + c.reason;
    EXPECT_FALSE(r.crashed) << what;
    EXPECT_EQ(r.exitCode, 1) << what;
    EXPECT_EQ(r.errText(), QStringLiteral("quorvel-cli: write error: %1\n").arg(QString::fromUtf8(c.reason))) << what;
  }
  // Nothing written to a closed stdout loses nothing.
  const auto quiet = runCli({QStringLiteral("history"), dir.file(QStringLiteral("none.txt"))}, {}, closedStdout);
  EXPECT_EQ(quiet.exitCode, 1);
  EXPECT_FALSE(quiet.errText().contains(u"write error")) << quiet.err.constData();
}

// A measurement whose report cannot be written: the run itself went through, but a cron line
// appending the report to a file on a full disk must hear of it.
TEST(CliOutput, MeasureReportToAFullDeviceIsAnError) {
  if (!QFile::exists(kFull)) GTEST_SKIP() << "no /dev/full here";
  qvtest::WorkDir dir;
  ScriptedServer server;
  qvtest::serveTwoFiles(server);
  const auto r = runCli(measureArgs(server, QStringLiteral("json")), {}, toFull);
  ASSERT_FALSE(r.crashed);
  EXPECT_EQ(r.exitCode, 1) << r.err.constData();
  EXPECT_TRUE(r.errText().contains(u"download 1/10 ")) << r.err.constData();
  EXPECT_TRUE(r.errText().endsWith(u"\nquorvel-cli: write error: No space left on device\n")) << r.err.constData();

  // Progress on a full stderr: the report still arrives on stdout, and the status says it all.
  const auto progress =
      runCli(measureArgs(server, QStringLiteral("json")), {}, [](QProcess& p) { p.setStandardErrorFile(kFull); });
  ASSERT_FALSE(progress.crashed);
  EXPECT_EQ(progress.exitCode, 1);
  EXPECT_FALSE(progress.json()[u"downloads"].toArray().isEmpty()) << progress.out.constData();
}

// `quorvel-cli measure | head -c0`: the reader is gone before the report comes. As for any
// program in a shell pipeline the writer dies of SIGPIPE (141 in the shell), even though Qt's
// sockets ignore the signal inside the process.
TEST(CliOutput, ReaderGoneIsSigpipe) {
  ScriptedServer server;
  qvtest::serveTwoFiles(server);
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  ::close(pipeFds[0]);
  const int writeEnd = pipeFds[1];
  const auto r = runCli(measureArgs(server, QStringLiteral("text")), {}, [writeEnd](QProcess& p) {
    p.setChildProcessModifier([writeEnd] {
      ::dup2(writeEnd, STDOUT_FILENO);
      // A shell starts its commands with SIGPIPE at its default; this test process ignores it.
      ::signal(SIGPIPE, SIG_DFL);
    });
  });
  ::close(writeEnd);
  EXPECT_TRUE(r.crashed) << "exit " << r.exitCode << " " << r.err.constData();
  EXPECT_EQ(r.exitCode, SIGPIPE);
  // The caller that ignores SIGPIPE gets the write error instead.
  int again[2];
  ASSERT_EQ(::pipe2(again, O_CLOEXEC), 0);
  ::close(again[0]);
  const int end2 = again[1];
  const auto ignored = runCli(measureArgs(server, QStringLiteral("text")), {}, [end2](QProcess& p) {
    p.setChildProcessModifier([end2] {
      ::dup2(end2, STDOUT_FILENO);
      ::signal(SIGPIPE, SIG_IGN);
    });
  });
  ::close(end2);
  EXPECT_FALSE(ignored.crashed);
  EXPECT_EQ(ignored.exitCode, 1);
  EXPECT_TRUE(ignored.errText().endsWith(u"quorvel-cli: write error: Broken pipe\n")) << ignored.err.constData();
}

}  // namespace
