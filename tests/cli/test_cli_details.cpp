// quorvel-cli's output where scripts and people meet it: a CSV appended run after run, a log that
// cannot take the result, a server that cannot be reached, and a terminal.
#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "platform/sjis.h"
#include "tests/cli/cli_process.h"
#include "tests/support/scripted_server.h"
#include "tests/support/workdir.h"

namespace {

using qv::test::ScriptedServer;
using qvtest::runCli;
using qvtest::serveTwoFiles;

// A port nothing listens on: taken from the system, then given back.
quint16 closedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost);
  return probe.serverPort();
}

int headerCount(const QByteArray& csv, const QByteArray& header) {
  int n = 0;
  for (const QByteArray& line : csv.split('\n')) n += line.startsWith(header) ? 1 : 0;
  return n;
}

// Standard output is a file opened for appending, as ">>" opens it: the header once, at the top.
struct CsvCase {
  const char* name;
  bool measure;
  QByteArray header;
};
class CliCsvAppend : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CliCsvAppend, HeaderOnceOverRuns) {
  qvtest::WorkDir dir;
  QFile log(dir.file(QStringLiteral("resultlog.txt")));
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  log.write(qv::sjis::encode(QStringLiteral(
      "URL1:,http://h/a.jpg,URL2:,http://h/b.jpg\r\n2003/08/14(木) 15:04:05,7812.5kbps,7.629Mbps\r\n\r\n")));
  log.close();
  ScriptedServer server;
  serveTwoFiles(server);
  const QStringList args = GetParam().measure
                               ? QStringList{QStringLiteral("measure"),           QStringLiteral("--no-capacity"),
                                             QStringLiteral("--format=csv"),      QStringLiteral("--pause=5"),
                                             QStringLiteral("--rounds=2"),        server.url(QStringLiteral("/large")),
                                             server.url(QStringLiteral("/small"))}
                               : QStringList{QStringLiteral("history"), QStringLiteral("--format=csv"), log.fileName()};
  const QString out = dir.file(QStringLiteral("runs.csv"));
  for (int run = 0; run < 3; ++run) {
    const auto r = runCli(args, {}, [&](QProcess& p) { p.setStandardOutputFile(out, QIODevice::Append); });
    ASSERT_NE(r.exitCode, 1) << r.err.constData();
  }
  QFile written(out);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray csv = written.readAll();
  EXPECT_TRUE(csv.startsWith(GetParam().header)) << csv.constData();
  EXPECT_EQ(headerCount(csv, GetParam().header), 1) << csv.constData();
  EXPECT_EQ(csv.count("\r\n"), 4) << csv.constData();  // the header and three rows

  // Into a pipe, each run has its header: the reader may be a new one every time.
  const auto piped = runCli(args);
  EXPECT_TRUE(piped.out.startsWith(GetParam().header)) << piped.out.constData();
}

INSTANTIATE_TEST_SUITE_P(Commands, CliCsvAppend,
                         ::testing::Values(CsvCase{"Measure", true, "start,start_text,url1,url2,"},
                                           CsvCase{"History", false, "url1,url2,started,"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A log that cannot be opened is refused before the first download, named with the system's reason;
// a log that could be opened but got no result is not left behind as an empty file.
TEST(CliLog, RefusedBeforeTheRun) {
  qvtest::WorkDir dir;
  ScriptedServer server;
  serveTwoFiles(server);
  const QStringList urls{server.url(QStringLiteral("/large")), server.url(QStringLiteral("/small"))};
  for (const auto& [log, reason] :
       {std::pair{dir.path(), QStringLiteral("Is a directory")},
        {dir.file(QStringLiteral("missing/resultlog.txt")), QStringLiteral("No such file or directory")}}) {
    const auto r = runCli(QStringList{QStringLiteral("measure"), QStringLiteral("--no-capacity"),
                                      QStringLiteral("--pause=5"), QStringLiteral("--log"), log} +
                          urls);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errText(), QStringLiteral("quorvel-cli: cannot write the result log %1: %2\n").arg(log, reason));
    EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
  }
  EXPECT_EQ(server.requestCount(), 0);

  const QString fresh = dir.file(QStringLiteral("resultlog.txt"));
  const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
  const auto failed = runCli({QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--log"),
                              fresh, nowhere + QStringLiteral("/a.jpg"), nowhere + QStringLiteral("/b.jpg")});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_FALSE(QFile::exists(fresh));
}

// A connection error says which address could not be reached.
TEST(CliErrors, ConnectionErrorNamesTheAddress) {
  const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
  const auto r = runCli({QStringLiteral("measure"), QStringLiteral("--no-capacity"), nowhere + QStringLiteral("/a.jpg"),
                         nowhere + QStringLiteral("/b.jpg")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.errText().contains(QStringLiteral("quorvel-cli: %1/a.jpg: ").arg(nowhere))) << r.err.constData();
}

// Output and progress on one terminal: each download's row shows once, in the table; the live bar
// still shows the download in progress.
TEST(CliProgress, RowsOnceOnOneTerminal) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminal here";
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const QString terminal = QString::fromLocal8Bit(::ptsname(master));
  ScriptedServer server;
  serveTwoFiles(server);
  const auto r =
      runCli({QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--rounds=2"),
              QStringLiteral("--pause=10"), server.url(QStringLiteral("/large")), server.url(QStringLiteral("/small"))},
             {}, [&](QProcess& p) {
               p.setStandardOutputFile(terminal);
               p.setStandardErrorFile(terminal);
             });
  QByteArray shown;
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char buf[4096];
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) shown.append(buf, n);
  ::close(master);
  EXPECT_NE(r.exitCode, 1) << shown.constData();
  EXPECT_FALSE(shown.contains("download 1/4")) << shown.constData();
  EXPECT_EQ(shown.count("\n       1    1 "), 1) << shown.constData();
  EXPECT_TRUE(shown.contains("/s\x1b[K")) << shown.constData();
}

}  // namespace
