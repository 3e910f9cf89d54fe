#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include "net/workingload.h"
#include "tests/support/scripted_server.h"
#include "tests/support/upload_server.h"

namespace {

using qv::WorkingLoad;
using qv::test::ScriptedServer;
using qv::test::UploadServer;

constexpr qint64 kKiB = 1024;

// Runs the load until it ends by itself; false when it had not after a minute (a hang, not a bound).
bool runToEnd(WorkingLoad& load, const QString& url, WorkingLoad::Direction direction, int flows, qint64 allowance,
              qint64 piece) {
  QEventLoop loop;
  bool ended = false;
  load.onEnded = [&] {
    ended = true;
    loop.quit();
  };
  load.start(url, direction, flows, allowance, piece);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  if (load.running()) loop.exec();
  return ended || !load.running();
}

// The range a request asks for: bytes=0-N gives N + 1; -1 without one.
qint64 rangeAsked(const QByteArray& request) {
  const auto m = QRegularExpression(u"\r\nRange: bytes=0-(\\d+)\r\n"_qs).match(QString::fromLatin1(request));
  return m.hasMatch() ? m.captured(1).toLongLong() + 1 : -1;
}

// However the server treats the range, what came over the line stays within the allowance, and
// the flows are begun again until it is spoken for.
TEST(WorkingLoad, DownloadsStayWithinTheAllowance) {
  constexpr qint64 kAllowance = 3 * 1024 * kKiB;
  constexpr qint64 kPiece = 512 * kKiB;
  struct Case {
    const char* name;
    bool honoursRange;
  };
  for (const Case c : {Case{"ranges", true}, Case{"whole file", false}}) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    qint64 served = 0;
    server.replyFor = [&](const QByteArray& request) {
      const qint64 n = c.honoursRange ? rangeAsked(request) : 2 * 1024 * kKiB;
      served += n;
      ScriptedServer::Reply r = ScriptedServer::ok(QByteArray(n, 'x'), true);
      if (c.honoursRange) r.head.replace("200 OK", "206 Partial Content");
      r.chunkBytes = 64 * kKiB;
      r.intervalMs = 1;
      return r;
    };
    WorkingLoad load;
    ASSERT_TRUE(runToEnd(load, server.url(), WorkingLoad::Direction::Download, 4, kAllowance, kPiece));
    EXPECT_LE(load.bytesMoved(), kAllowance);
    EXPECT_GT(load.bytesMoved(), kAllowance / 2);
    EXPECT_EQ(load.failed(), 0);
    EXPECT_GE(load.completed(), 4);
    for (const ScriptedServer::Exchange& e : server.exchanges()) {
      EXPECT_TRUE(e.request.startsWith("GET /file HTTP/1.0\r\n")) << e.request.constData();
      EXPECT_GT(rangeAsked(e.request), 0);
      EXPECT_LE(rangeAsked(e.request), kPiece);
    }
    if (c.honoursRange) {
      EXPECT_LE(served, kAllowance);
    }
  }
}

TEST(WorkingLoad, UploadsSendBodiesWithinTheAllowance) {
  constexpr qint64 kAllowance = 2 * 1024 * kKiB;
  UploadServer server;
  WorkingLoad load;
  load.setUploadPost(true);
  ASSERT_TRUE(runToEnd(load, server.url(), WorkingLoad::Direction::Upload, 3, kAllowance, 300 * kKiB));
  EXPECT_EQ(load.failed(), 0);
  EXPECT_LE(load.bytesMoved(), kAllowance);
  qint64 received = 0;
  ASSERT_GE(server.uploads().size(), 3);
  for (const UploadServer::Upload& u : server.uploads()) {
    EXPECT_TRUE(u.head.startsWith("POST /upload/body HTTP/1.1\r\n")) << u.head.constData();
    EXPECT_LE(u.declared, 300 * kKiB);
    EXPECT_EQ(u.received, u.declared);
    received += u.head.size() + u.received;
  }
  EXPECT_LE(received, kAllowance);
  EXPECT_EQ(load.completed(), server.uploads().size());
}

// A flow the server refuses is not begun again: a load of refusals ends instead of hammering it.
TEST(WorkingLoad, RefusedFlowsEndTheLoad) {
  for (const bool upload : {false, true}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    ScriptedServer server(ScriptedServer::status("HTTP/1.0 403 Forbidden"));
    WorkingLoad load;
    ASSERT_TRUE(runToEnd(load, server.url(), upload ? WorkingLoad::Direction::Upload : WorkingLoad::Direction::Download,
                         2, 64 * 1024 * kKiB, 1024 * kKiB));
    EXPECT_EQ(load.failed(), 2);
    EXPECT_EQ(load.completed(), 0);
    EXPECT_EQ(server.requestCount(), 2);
  }
}

// stop() ends every flow at once and none is begun again.
TEST(WorkingLoad, StopEndsEveryFlow) {
  ScriptedServer::Reply slow = ScriptedServer::ok(QByteArray(1024 * kKiB, 'x'));
  slow.chunkBytes = 4 * kKiB;
  slow.intervalMs = 50;
  ScriptedServer server(slow);
  WorkingLoad load;
  QEventLoop loop;
  server.onRequest = [&] {
    if (server.requestCount() == 3) loop.quit();
  };
  load.start(server.url(), WorkingLoad::Direction::Download, 3, 64 * 1024 * kKiB, 1024 * kKiB);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
  ASSERT_EQ(server.requestCount(), 3);
  load.stop();
  EXPECT_FALSE(load.running());
  const qint64 moved = load.bytesMoved();
  QTimer::singleShot(300, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(server.requestCount(), 3);
  EXPECT_EQ(load.bytesMoved(), moved);
  EXPECT_EQ(load.failed(), 0);
}

}  // namespace
