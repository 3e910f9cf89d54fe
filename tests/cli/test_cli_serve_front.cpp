// The exporter's HTTP front and its outputs as the network and a careless service set-up treat
// them: the real program, raw sockets, a descriptor limit, a stdout nobody reads, logs that fail.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/cli/cli_process.h"
#include "tests/cli/serve_process.h"
#include "tests/support/nginx_fixture.h"

namespace {

using namespace Qt::StringLiterals;
using qv::test::NginxFixture;
using qvtest::eventually;
using qvtest::sampleOf;
using qvtest::ServeProcess;

// A target nothing answers on: runs end at once as errors, so the exporter is busy but idle.
const QStringList kNoLine{u"--target"_s, u"x=http://127.0.0.1:9/nothing"_s, u"--every"_s, u"1s"_s};

quint16 portOf(const ServeProcess& serve) { return static_cast<quint16>(QUrl(serve.base()).port()); }

struct Exchange {
  QByteArray reply;
  bool closedByServer = false;
};

// Sends `request` and reads until the server closes, or until `enough` says the reply is whole.
Exchange exchange(quint16 port, const QByteArray& request, const std::function<bool(const QByteArray&)>& enough = {}) {
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, port);
  Exchange e;
  if (!s.waitForConnected(30000)) return e;
  s.write(request);
  while (!(enough && enough(e.reply))) {
    if (s.state() != QAbstractSocket::ConnectedState) break;
    if (!s.waitForReadyRead(30000)) break;
    e.reply += s.readAll();
  }
  e.reply += s.readAll();
  e.closedByServer = s.state() != QAbstractSocket::ConnectedState || (!enough && s.waitForDisconnected(0));
  return e;
}

QByteArray headerOf(const QByteArray& reply, const QByteArray& name) {
  const QByteArray head = reply.left(reply.indexOf("\r\n\r\n"));
  for (const QByteArray& line : head.split('\n')) {
    if (line.toLower().startsWith(name.toLower() + ':')) return line.mid(name.size() + 1).trimmed();
  }
  return {};
}

QByteArray bodyOf(const QByteArray& reply) { return reply.mid(reply.indexOf("\r\n\r\n") + 4); }

struct FrontCase {
  const char* what;
  QByteArray request;
  const char* statusLine;
  bool bodyExpected;
  const char* allow;  // the Allow header expected, or nullptr
};

// What scrapers, browsers and stray clients send; every answer ends with the server closing
// the connection when the request asked for it (HTTP/1.0, Connection: close) or was refused.
TEST(CliServeFront, AnswersAsHttpAsks) {
  ServeProcess serve(kNoLine);
  ASSERT_TRUE(serve.listening()) << serve.err().constData();
  const quint16 port = portOf(serve);
  const QByteArray bigHead = "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(1 << 20, 'a') + "\r\n\r\n";
  static constexpr char kRawNul[] = "GET /metrics\0x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  const FrontCase cases[] = {
      {"HEAD", "HEAD /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK", false, nullptr},
      {"POST", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nConnection: close\r\n\r\nx=1",
       "HTTP/1.1 405 Method Not Allowed", true, "GET, HEAD"},
      {"DELETE", "DELETE /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 405 Method Not Allowed",
       true, "GET, HEAD"},
      {"HTTP/1.0", "GET /-/healthy HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", true, nullptr},
      {"Connection: close", "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK", true,
       nullptr},
      {"unknown path", "GET /nothing HTTP/1.0\r\n\r\n", "HTTP/1.1 404 Not Found", true, nullptr},
      // A NUL in the path, escaped or raw, never names /metrics; one in the query is the query's.
      {"%00 in the path", "GET /metrics%00.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 404 Not Found", true, nullptr},
      {"raw NUL in the path", QByteArray(kRawNul, sizeof kRawNul - 1), "HTTP/1.1 404 Not Found", true, nullptr},
      {"%00 in the query", "GET /metrics?x=%00 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK",
       true, nullptr},
      {"HTTP/1.1 without Host", "GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 400 Bad Request", true,
       nullptr},
      {"1 MiB head", bigHead, "HTTP/1.1 431 Request Header Fields Too Large", true, nullptr},
  };
  for (const FrontCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Exchange e = exchange(port, c.request);
    EXPECT_TRUE(e.reply.startsWith(QByteArray(c.statusLine) + "\r\n")) << e.reply.left(200).constData();
    EXPECT_TRUE(e.closedByServer);
    const QByteArray length = headerOf(e.reply, "Content-Length");
    if (c.bodyExpected) {
      EXPECT_EQ(bodyOf(e.reply).size(), length.toLongLong()) << e.reply.left(300).constData();
    } else {
      // HEAD: the length of the body a GET would get, and no body.
      EXPECT_GT(length.toLongLong(), 1000);
      EXPECT_TRUE(bodyOf(e.reply).isEmpty());
    }
    if (c.allow) {
      EXPECT_EQ(headerOf(e.reply, "Allow"), QByteArray(c.allow));
    }
  }
  // HTTP/1.1 without close keeps the connection: two requests, two answers on one connection.
  const QByteArray twice = "GET /-/healthy HTTP/1.1\r\nHost: x\r\n\r\n";
  const Exchange kept = exchange(port, twice + twice, [](const QByteArray& r) { return r.count("Healthy.\n") >= 2; });
  EXPECT_EQ(kept.reply.count("HTTP/1.1 200 OK"), 2) << kept.reply.constData();
  EXPECT_FALSE(kept.closedByServer);
  // The big head was refused without keeping it.
  QFile status(u"/proc/%1/status"_s.arg(serve.pid()));
  ASSERT_TRUE(status.open(QIODevice::ReadOnly));
  const QByteArray rss = status.readAll();
  const qsizetype at = rss.indexOf("VmRSS:");
  ASSERT_GE(at, 0);
  EXPECT_LT(rss.mid(at + 6, rss.indexOf('\n', at) - at - 6).trimmed().split(' ')[0].toLongLong(), 400 * 1024)
      << "kB resident";
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.waitForExit(), 0);
}

// A request head that trickles in, a byte a second (never idle long enough for the inactivity
// timeout), is cut when its time is up.
TEST(CliServeFront, TricklingHeadIsCut) {
  ServeProcess serve(kNoLine);
  ASSERT_TRUE(serve.listening()) << serve.err().constData();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(portOf(serve));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << errno;
  const QByteArray head = "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: " + QByteArray(200, 'a');
  bool cut = false;
  // At most 60 bytes: far past the 10 s the head may take, within the test's time.
  for (int i = 0; i < 60 && !cut; ++i) {
    cut = ::send(fd, head.constData() + i, 1, MSG_NOSIGNAL) != 1;
    pollfd p{fd, POLLIN, 0};
    if (!cut && ::poll(&p, 1, 1000) == 1) {
      char c;
      cut = ::recv(fd, &c, 1, 0) <= 0;
    }
  }
  ::close(fd);
  EXPECT_TRUE(cut);
  EXPECT_EQ(serve.get(u"/-/healthy"_s).status, 200);
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.waitForExit(), 0);
}

// ":PORT" binds every address of both families where the system has IPv6, and says so; each
// address it names answers.
TEST(CliServeFront, ListeningLineNamesEveryAddress) {
  ServeProcess serve(QStringList{u"--listen"_s, u":0"_s} + kNoLine);
  ASSERT_TRUE(serve.listening()) << serve.err().constData();
  const QString port = QString::number(portOf(serve));
  const bool ipv6 = QTcpServer().listen(QHostAddress::LocalHostIPv6);
  const QString line =
      u"listening on http://0.0.0.0:%1/"_s.arg(port) + (ipv6 ? u" and http://[::]:%1/\n"_s.arg(port) : u"\n"_s);
  EXPECT_TRUE(serve.err().contains(line.toUtf8())) << serve.err().constData();
  EXPECT_EQ(qvtest::httpGet(u"http://127.0.0.1:%1/-/healthy"_s.arg(port)).status, 200);
  if (ipv6) {
    EXPECT_EQ(qvtest::httpGet(u"http://[::1]:%1/-/healthy"_s.arg(port)).status, 200);
  }
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.waitForExit(), 0);
}

// 300 idle connections against a 256-descriptor limit: those past the exporter's bound are closed
// at once, the rest when idle too long, and a scrape gets its answer; nothing is left hanging.
TEST(CliServeFront, IdleConnectionsUnderDescriptorLimit) {
  ServeProcess serve(kNoLine, [](QProcess& p) {
    const QString program = p.program();
    const QStringList args = p.arguments();
    p.setProgram(u"sh"_s);
    p.setArguments(QStringList{u"-c"_s, u"ulimit -n 256 && exec \"$@\""_s, u"sh"_s, program} + args);
  });
  ASSERT_TRUE(serve.listening()) << serve.err().constData();
  const quint16 port = portOf(serve);
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << errno;
    idle.push_back(fd);
  }
  const auto closedByServer = [](int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
  };
  ASSERT_TRUE(eventually([&] { return serve.get(u"/metrics"_s).status == 200; })) << serve.err().constData();
  // Every idle connection ends from the server's side.
  EXPECT_TRUE(
      eventually([&] { return std::all_of(idle.begin(), idle.end(), [&](int fd) { return closedByServer(fd); }); }));
  for (const int fd : idle) ::close(fd);
  EXPECT_EQ(serve.get(u"/-/healthy"_s).status, 200);
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.waitForExit(), 0);
}

// A stdout pipe nobody reads: lines beyond what it and the writer hold are dropped and counted,
// /metrics answers all along, SIGTERM ends the process.
TEST(CliServeFront, StdoutNobodyReads) {
  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  NginxFixture nginx({{u"big"_s, 200000}, {u"small"_s, 20000}});
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // The smallest pipe the system gives: a line or two fill it.
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  const int writeEnd = fds[1];
  ServeProcess serve(
      {u"--target"_s, u"line="_s + nginx.url(u"big"_s) + u',' + nginx.url(u"small"_s), u"--every"_s, u"200ms"_s,
       u"--pause"_s, u"0"_s, u"--rounds"_s, u"1"_s},
      [writeEnd](QProcess& p) { p.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); }); });
  ::close(fds[1]);
  ASSERT_TRUE(serve.listening()) << serve.err().constData();
  QByteArray m;
  ASSERT_TRUE(eventually([&] {
    m = serve.metrics();
    return sampleOf(m, "quorvel_output_lines_dropped_total").value_or(0) >= 2;
  })) << m.constData()
      << serve.err().constData();
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.waitForExit(), 0) << serve.err().constData();
  // What did get out is whole lines.
  char buffer[65536];
  const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  ASSERT_GT(n, 0);
  EXPECT_EQ(buffer[n - 1], '\n');
}

// A stderr nobody reads: the failing runs' lines fill it and the main thread blocks writing the
// next; scrapes are still answered, and SIGTERM still ends the process with 0.
TEST(CliServeFront, StderrNobodyReads) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  const int writeEnd = fds[1];
  QProcess p;
  p.setProgram(QStringLiteral(QV_CLI));
  // A long name: a few failed runs' lines fill the pipe.
  p.setArguments({u"serve"_s, u"--listen"_s, u"127.0.0.1:0"_s, u"--target"_s,
                  QString(2000, u'x') + u"=http://127.0.0.1:9/nothing"_s, u"--every"_s, u"20ms"_s});
  p.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDERR_FILENO); });
  p.start();
  ASSERT_TRUE(p.waitForStarted(30000));
  ::close(fds[1]);
  // The listening line only; then nobody reads.
  QByteArray first;
  char c;
  while (!first.endsWith('\n') && ::read(fds[0], &c, 1) == 1) first += c;
  const QString base =
      QRegularExpression(u"listening on (http://[^/]+)/"_s).match(QString::fromUtf8(first)).captured(1);
  ASSERT_FALSE(base.isEmpty()) << first.constData();
  const auto queued = [&] {
    int n = 0;
    ::ioctl(fds[0], FIONREAD, &n);
    return n;
  };
  ASSERT_TRUE(eventually([&] { return queued() > 4096 - 200; })) << queued();
  EXPECT_EQ(qvtest::httpGet(base + u"/metrics"_s).status, 200);
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  ASSERT_TRUE(eventually([&] { return p.state() == QProcess::NotRunning; }));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  ::close(fds[0]);
}

// --log: a folder that does not exist is refused before the port is taken; a device that is
// full is found at the first entry, counted for every run and said once.
// A target measuring the fixture's big and small file every second.
bool writePairConfig(const QString& path, const NginxFixture& nginx) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) &&
         file.write(
             uR"({"targets": [{"name": "line", "url1": "%1", "url2": "%2", "every": "1s", "rounds": 2,
                 "pause": "50ms"}]})"_s.arg(nginx.url(u"big"_s), nginx.url(u"small"_s))
                 .toUtf8()) > 0;
}

TEST(CliServeFront, LogFailures) {
  QTemporaryDir dir;
  const QString missing = dir.filePath(u"gone/resultlog.txt"_s);
  const auto refused =
      qvtest::runCli(QStringList{u"serve"_s, u"--listen"_s, u"127.0.0.1:0"_s, u"--log"_s, missing} + kNoLine);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.errText().contains(missing)) << refused.err.constData();
  EXPECT_FALSE(refused.errText().contains(u"listening"_s)) << refused.err.constData();

  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  if (!QFile::exists(u"/dev/full"_s)) GTEST_SKIP() << "no /dev/full";
  // A paced line (as in CliServe.PrometheusStoresTheRun): steady runs, the ones the window logs.
  constexpr qint64 kRate = 4096000;
  constexpr qint64 kWrite = kRate / 10;
  NginxFixture nginx({{u"big"_s, 9 * kWrite}, {u"small"_s, 2 * kWrite}}, kRate);
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  // From a file without "log": the command line's --log stays in use over a reload.
  const QString config = dir.filePath(u"exporter.json"_s);
  ASSERT_TRUE(writePairConfig(config, nginx));
  ServeProcess serve({u"--log"_s, u"/dev/full"_s, u"--config"_s, config});
  ASSERT_TRUE(serve.listening()) << serve.err().constData();
  QByteArray m;
  const auto failedAtLeast = [&](double n) {
    return eventually([&] {
      m = serve.metrics();
      return sampleOf(m, "quorvel_log_writes_failed_total").value_or(0) >= n;
    });
  };
  ASSERT_TRUE(failedAtLeast(2)) << m.constData() << serve.err().constData();
  serve.signal(SIGHUP);
  ASSERT_TRUE(eventually([&] { return serve.err().contains("configuration read again"); })) << serve.err().constData();
  const double before = sampleOf(serve.metrics(), "quorvel_log_writes_failed_total").value_or(0);
  ASSERT_TRUE(failedAtLeast(before + 2)) << m.constData() << serve.err().constData();
  EXPECT_EQ(serve.err().count("cannot write the result log /dev/full"), 1) << serve.err().constData();
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.waitForExit(), 0);
}

}  // namespace

// A log on a disk that is full: the exporter goes on, counts each failed entry, says so once, and
// leaves the log as it was (no part of an entry).
TEST(CliServeFront, LogOnAFullDisk) {
  if (QStandardPaths::findExecutable(u"unshare"_s).isEmpty() ||
      QProcess::execute(u"unshare"_s, {u"-r"_s, u"-m"_s, u"true"_s}) != 0) {
    GTEST_SKIP() << "no user and mount namespaces here";
  }
  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  constexpr qint64 kRate = 4096000;
  constexpr qint64 kWrite = kRate / 10;
  NginxFixture nginx({{u"big"_s, 9 * kWrite}, {u"small"_s, 2 * kWrite}}, kRate);
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  QTemporaryDir dir;
  const QString fs = dir.filePath(u"fs"_s);
  ASSERT_TRUE(QDir().mkpath(fs));
  const QString config = dir.filePath(u"exporter.json"_s);
  ASSERT_TRUE(writePairConfig(config, nginx));
  // 16 KiB of tmpfs is four pages; a log of four pages less 50 bytes leaves 50, less than an entry.
  const QString script =
      u"fs=$1; shift; mount -t tmpfs -o size=16k qvfull \"$fs\" 2>/dev/null || exit 77\n"
      "head -c 16334 /dev/zero | tr '\\0' x > \"$fs/log.txt\" || exit 78\n"
      "exec \"$@\""_s;
  ServeProcess serve({u"--log"_s, fs + u"/log.txt"_s, u"--config"_s, config}, [&](QProcess& p) {
    p.setArguments(QStringList{u"-r"_s, u"-m"_s, u"sh"_s, u"-c"_s, script, u"sh"_s, fs, p.program()} + p.arguments());
    p.setProgram(u"unshare"_s);
  });
  if (!serve.listening() && serve.waitForExit() == 77) GTEST_SKIP() << "cannot mount a file system of our own here";
  ASSERT_TRUE(serve.listening()) << serve.err().constData();
  QByteArray m;
  ASSERT_TRUE(eventually([&] {
    m = serve.metrics();
    return sampleOf(m, "quorvel_log_writes_failed_total").value_or(0) >= 2;
  })) << m.constData()
      << serve.err().constData();
  EXPECT_EQ(serve.err().count("cannot write the result log"), 1) << serve.err().constData();
  // The process's own view of its file system.
  QFile log(u"/proc/%1/root%2/log.txt"_s.arg(serve.pid()).arg(fs));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
  EXPECT_EQ(log.readAll(), QByteArray(16334, 'x'));
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.waitForExit(), 0);
}
