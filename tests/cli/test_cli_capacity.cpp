// The capacity phase of `measure` against a line scripted in this process: a server that paces each
// connection at R and all of them together at 4R by its own clock, takes a given number of load
// connections at once, and answers the one-byte probes at once, late or never. The figures are
// checked against the server's pacing and its own byte count, never against how long a run took.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/cli/cli_process.h"

namespace {

using namespace Qt::StringLiterals;
using qvtest::runCli;

constexpr double kR = 1'000'000;  // bytes per second and connection

// Paces the load by its own clock and by nothing the client reports. Each accepted socket gets a
// Conn. read answers the request head once, in one of three ways: a one-byte probe, a refusal, or
// a 206 head that enters the Conn in conns_. Every 5 ms, pace() writes zero bytes to the paced
// connections within each one's credit and the shared credit until its range is sent.
class PacedServer : public QObject {
 public:
  struct Options {
    double perConnection = kR;
    double total = 4 * kR;
    int allowed = 1000;          // paced connections at once; the rest refused
    bool refuseWith503 = false;  // else reset
    int probeDelayMs = 0;
    bool probesSilent = false;
  };

  explicit PacedServer(Options o) : o_(o) {
    server_.listen(QHostAddress::LocalHost);
    // Drains every pending connection at each signal, since several can queue before one signal is
    // handled.
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) accept(s);
    });
    // The clock starts with last_ at 0, so the first pace() credits the time since construction.
    clock_.start();
    // At R a 5 ms tick is about 5000 bytes per connection, but credit follows elapsed nanoseconds,
    // not the count of ticks.
    tick_.setInterval(5);
    connect(&tick_, &QTimer::timeout, this, [this] { pace(); });
    tick_.start();
  }

  QString url() const { return u"http://127.0.0.1:%1/large.bin"_s.arg(server_.serverPort()); }
  // Everything written to the clients: heads, bodies, probe replies.
  qint64 bytesSent() const { return sent_; }
  int refused() const { return refused_; }

 private:
  // in gathers request bytes until the blank line. remaining is body bytes still unsent, and
  // credit is this connection's allowance in bytes. Once paced is set, further client bytes are
  // ignored.
  struct Conn {
    QTcpSocket* socket = nullptr;
    QByteArray in;
    qint64 remaining = 0;
    double credit = 0;
    bool paced = false;
  };

  void accept(QTcpSocket* s) {
    // Both lambdas capture the shared_ptr, so a Conn outlives its removal from conns_ while its
    // socket's handlers still hold it.
    auto c = std::make_shared<Conn>();
    c->socket = s;
    connect(s, &QTcpSocket::readyRead, this, [this, c] { read(c); });
    connect(s, &QTcpSocket::disconnected, this, [this, c] {
      // For a probe or a refused connection, which never entered conns_, this removes nothing.
      conns_.removeAll(c);
      c->socket->deleteLater();
    });
  }

  // sent_ adds what write() accepted into the socket buffer. The budget test compares it to its
  // limit, heads and probe replies included.
  void write(const std::shared_ptr<Conn>& c, const QByteArray& bytes) { sent_ += c->socket->write(bytes); }

  void read(const std::shared_ptr<Conn>& c) {
    c->in += c->socket->readAll();
    if (c->paced || !c->in.contains("\r\n\r\n")) return;
    // 15 is the length of "Range: bytes=0-". Example: "Range: bytes=0-599999\r\n" gives last
    // 599999. A request without that header gives -1.
    const qsizetype at = c->in.indexOf("Range: bytes=0-");
    const qint64 last = at < 0 ? -1 : c->in.mid(at + 15, c->in.indexOf("\r\n", at) - at - 15).toLongLong();
    // A range of 0-0 is the one-byte probe, and it is never counted against allowed.
    if (last == 0) {
      // A probe: one byte, at once, late or never.
      if (o_.probesSilent) return;
      // The QPointer lets the delayed reply see that the client closed and the socket went away
      // meanwhile. Capturing c keeps the Conn alive for the write.
      QPointer<QTcpSocket> s = c->socket;
      // A precise timer, so that a 3000 ms delay is not cut short by a coarse timer's slack. The
      // slow-probe test needs http_ms of at least 3000.
      QTimer::singleShot(o_.probeDelayMs, Qt::PreciseTimer, this, [this, s, c] {
        if (!s) return;
        write(c,
              "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-0/1000000000000\r\nContent-Length: 1\r\n"
              "Connection: close\r\n\r\nx");
        s->disconnectFromHost();
      });
      return;
    }
    // Counts only connections still paced. Finished ones leave conns_ on disconnect, which frees
    // their slots for later load connections.
    const int paced =
        static_cast<int>(std::count_if(conns_.begin(), conns_.end(), [](const auto& k) { return k->paced; }));
    // With allowed 2, a third load connection at once is refused and counted in refused_.
    if (paced >= o_.allowed) {
      ++refused_;
      if (o_.refuseWith503) {
        write(c, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        c->socket->disconnectFromHost();
      } else {
        // abort() resets the connection with no reply at all. The other branch answers 503 and
        // closes.
        c->socket->abort();
      }
      return;
    }
    c->paced = true;
    // The range is inclusive: bytes 0-599999 are 600000 bytes.
    c->remaining = last + 1;
    write(c, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-" + QByteArray::number(last) +
                 "/1000000000000\r\nContent-Length: " + QByteArray::number(last + 1) + "\r\nConnection: close\r\n\r\n");
    conns_ << c;
  }

  // Credit by the clock, so that a late tick catches up; at most 200 ms of it, so that a stalled
  // event loop does not turn into a burst.
  void pace() {
    const qint64 now = clock_.nsecsElapsed();
    const double dt = static_cast<double>(now - last_) / 1e9;
    last_ = now;
    // The shared credit is capped at 0.2 s of the line, 800000 bytes at 4R.
    totalCredit_ = std::min(totalCredit_ + o_.total * dt, o_.total * 0.2);
    QList<std::shared_ptr<Conn>> active;
    for (const auto& c : conns_) {
      if (!c->paced || c->remaining <= 0) continue;
      // Credit builds even while the socket buffer is full, capped at 200000 bytes at R.
      c->credit = std::min(c->credit + o_.perConnection * dt, o_.perConnection * 0.2);
      // A connection with 256 KiB or more unsent in its buffer gets no share this tick, so a slow
      // reader's backlog does not grow.
      if (c->socket->bytesToWrite() < (256 << 10)) active << c;
    }
    if (active.isEmpty()) return;
    // The shared credit is split evenly over the active connections. Each one's own credit still
    // caps it, so one connection alone never exceeds R. Eight active connections get about R/2
    // each, 4R in all.
    const double share = totalCredit_ / static_cast<double>(active.size());
    for (const auto& c : active) {
      const qint64 n = std::min<qint64>({static_cast<qint64>(std::min(share, c->credit)), c->remaining});
      if (n <= 0) continue;
      write(c, QByteArray(n, '\0'));
      c->credit -= static_cast<double>(n);
      totalCredit_ -= static_cast<double>(n);
      c->remaining -= n;
      // Closes once the body is queued. disconnectFromHost waits for the buffered bytes to be
      // written.
      if (c->remaining == 0) c->socket->disconnectFromHost();
    }
  }

  Options o_;
  QTcpServer server_;
  QList<std::shared_ptr<Conn>> conns_;
  QElapsedTimer clock_;
  // Nanoseconds on clock_ at the previous pace(), for dt.
  qint64 last_ = 0;
  QTimer tick_;
  // Shared bytes the line may still send, across all connections.
  double totalCredit_ = 0;
  qint64 sent_ = 0;
  int refused_ = 0;
};

// A short run: one round of fixed sizes, no probes at rest, half-second intervals.
qvtest::CliResult measure(const PacedServer& server, const QStringList& extra = {}) {
  // The extra options go before the URL, which is always last.
  return runCli(QStringList{u"measure"_s, u"--format=json"_s, u"--no-latency"_s, u"--rounds=1"_s, u"--pause=10"_s,
                            u"--large=600000"_s, u"--small=150000"_s, u"--interval=0.5"_s, u"--stage-limit=6"_s} +
                extra + QStringList{server.url()});
}

// Collects only each warning's code, for contains() checks.
QStringList codes(const QJsonObject& j) {
  QStringList out;
  for (const QJsonValue& w : j[u"warnings"].toArray()) out << w[u"code"].toString();
  return out;
}

TEST(CliCapacity, APacedLineCarriesFourTimesWhatOneConnectionGets) {
  PacedServer server({});
  const auto r = measure(server, {u"--max-bytes=1000000000"_s});
  const QJsonObject j = r.json();
  const QJsonObject cap = j[u"capacity"].toObject();
  ASSERT_FALSE(cap.isEmpty()) << r.out.toStdString() << r.errText().toStdString();
  // Expects 4 * 1e6 * 8 = 32,000,000 bits/s, within 960,000.
  EXPECT_NEAR(cap[u"bits_per_second"].toDouble(), 4 * kR * 8, 4 * kR * 8 * 0.03) << r.out.toStdString();
  // At least four connections are needed, since one connection gets at most R.
  EXPECT_GE(cap[u"connections"].toInt(), 4);
  EXPECT_LE(cap[u"low_bits_per_second"].toDouble(), cap[u"bits_per_second"].toDouble());
  EXPECT_GE(cap[u"high_bits_per_second"].toDouble(), cap[u"bits_per_second"].toDouble());
  EXPECT_FALSE(codes(j).contains(u"connections_refused"));
  // The one-connection estimate stays what one connection gets.
  EXPECT_NEAR(j[u"estimate"][u"bits_per_second"].toDouble(), kR * 8, kR * 8 * 0.15);
  // Responsiveness by the draft, its self probe the load connections' kernel RTT.
  const QJsonObject resp = j[u"responsiveness"][u"download"].toObject();
  EXPECT_EQ(resp[u"self_probe"].toString(), u"tcp_info_rtt");
  EXPECT_GT(resp[u"self_ms"].toDouble(), 0);
  EXPECT_GT(resp[u"rpm"].toDouble(), 0);
  EXPECT_EQ(j[u"responsiveness"][u"download_rpm"].toDouble(), resp[u"rpm"].toDouble());
  // Probes are answered at once here, so none may be lost.
  EXPECT_EQ(j[u"latency"][u"loaded_probes_lost"].toInt(), 0);
}

class CliCapacityRefused : public testing::TestWithParam<bool> {};

TEST_P(CliCapacityRefused, MeasuresWithTheConnectionsTheServerTakes) {
  // With only two connections taken, the line gives 2R, which is 16,000,000 bits/s. That stays
  // under the 4R cap, so the figure shows the connection count, not the line.
  PacedServer server({.allowed = 2, .refuseWith503 = GetParam()});
  const auto r = measure(server, {u"--max-bytes=1000000000"_s});
  const QJsonObject j = r.json();
  const QJsonObject cap = j[u"capacity"].toObject();
  ASSERT_FALSE(cap.isEmpty()) << r.out.toStdString() << r.errText().toStdString();
  EXPECT_GT(server.refused(), 0);
  EXPECT_EQ(cap[u"connections"].toInt(), 2);
  EXPECT_NEAR(cap[u"bits_per_second"].toDouble(), 2 * kR * 8, 2 * kR * 8 * 0.03);
  EXPECT_TRUE(codes(j).contains(u"connections_refused")) << r.out.toStdString();
}

// Parameter false means a reset (abort), true means a 503 reply.
INSTANTIATE_TEST_SUITE_P(Ways, CliCapacityRefused, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "status_503" : "reset"; });

TEST(CliCapacity, ASlowProbeCountsWithItsTime) {
  PacedServer server({.probeDelayMs = 3000});
  const auto r = measure(server, {u"--max-bytes=1000000000"_s});
  const QJsonObject j = r.json();
  const QJsonObject resp = j[u"responsiveness"][u"download"].toObject();
  ASSERT_FALSE(resp.isEmpty()) << r.out.toStdString() << r.errText().toStdString();
  EXPECT_GE(resp[u"http_ms"].toDouble(), 3000);
  EXPECT_EQ(j[u"latency"][u"loaded_probes_lost"].toInt(), 0);
}

TEST(CliCapacity, AProbeWithoutAReplyIsCountedAsLost) {
  // Probes that get no reply must show as lost, with a null http_ms.
  PacedServer server({.probesSilent = true});
  const auto r = measure(server, {u"--max-bytes=1000000000"_s});
  const QJsonObject j = r.json();
  ASSERT_FALSE(j[u"capacity"].toObject().isEmpty()) << r.out.toStdString() << r.errText().toStdString();
  EXPECT_GT(j[u"latency"][u"loaded_probes_lost"].toInt(), 0);
  EXPECT_TRUE(j[u"responsiveness"][u"download"][u"http_ms"].isNull());
}

TEST(CliCapacity, TheByteBudgetBoundsTheWholeRunAtTheServer) {
  constexpr qint64 kBudget = 3'000'000;
  PacedServer server({});
  const auto r = measure(server, {u"--max-bytes=%1"_s.arg(kBudget)});
  const QJsonObject j = r.json();
  ASSERT_FALSE(j.isEmpty()) << r.out.toStdString() << r.errText().toStdString();
  // The server's own count of bytes, headers included, must stay within 3,000,000.
  EXPECT_LE(server.bytesSent(), kBudget);
  EXPECT_LE(j[u"bytes_moved"].toDouble(), static_cast<double>(kBudget));
  EXPECT_TRUE(codes(j).contains(u"capacity_budget")) << r.out.toStdString();
  // The capacity phase may be cut off by the budget and report nothing. If it does report, its
  // confidence must be low.
  if (!j[u"capacity"].isNull()) EXPECT_EQ(j[u"capacity"][u"confidence"].toString(), u"low");
}

}  // namespace
