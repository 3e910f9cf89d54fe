#include "linerun/capacityphase.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "linerun/clitext.h"
#include "linerun/progress.h"
#include "net/latencyprobe.h"
#include "net/workingload.h"
#include "platform/errors.h"
#include "platform/tick.h"

namespace qv::cli {
namespace {

// What one foreign probe puts on the wire, both ways: the handshake's segments, the request and
// the one-byte reply's head; a TLS handshake adds the certificates.
constexpr std::int64_t kProbeBytes = 1500;
constexpr std::int64_t kTlsProbeBytes = 7000;
// The least wait for the probes still out once the load has stopped.
constexpr qint64 kGraceMs = 2000;

// A connection's counters since it opened; a flow that opens a new connection starts again from
// zero, so what the old one counted is kept aside.
struct FlowCounts {
  WorkingLoad::TcpStats last;
  WorkingLoad::TcpStats done;
  bool seen = false;

  void take(const WorkingLoad::TcpStats& s) {
    if (seen && (s.segsOut < last.segsOut || s.segsIn < last.segsIn)) {
      done.segsOut += last.segsOut;
      done.segsIn += last.segsIn;
      done.totalRetrans += last.totalRetrans;
      done.outOfOrder += last.outOfOrder;
    }
    last = s;
    seen = true;
  }
  WorkingLoad::TcpStats total() const {
    WorkingLoad::TcpStats t = done;
    t.segsOut += last.segsOut;
    t.segsIn += last.segsIn;
    t.totalRetrans += last.totalRetrans;
    t.outOfOrder += last.outOfOrder;
    return t;
  }
};

ForeignProbe foreignOf(const LatencyProbe::Sample& s) {
  ForeignProbe f;
  f.tcpMs = s.handshakeMs;
  f.tlsMs = s.tlsMs;
  // Qt negotiates TLS 1.3 where the server has it: one round trip.
  f.tlsRoundTrips = 1;
  f.httpMs = s.firstByteMs;
  f.lost = s.lost;
  return f;
}

}  // namespace

CapacityPhase::CapacityPhase(Progress* progress, QObject* parent) : QObject(parent), progress_(progress) {}

void CapacityPhase::interrupt() {
  interrupted_ = true;
  if (loop_) loop_->quit();
}

CapacityReport CapacityPhase::run(const CapacityOptions& o) {
  CapacityReport rep;
  WorkingConditions engine(o.parameters);
  WorkingLoad load;
  load.setTlsAllowed(true, o.extraCas);
  load.setUploadPost(o.post);
  LatencyProbe probe;
  probe.setTlsAllowed(true, o.extraCas);
  // A slow probe is never given up while the phase runs: it counts with its time.
  probe.setProbeTimeout(4 * (o.parameters.stageLimitMs + o.parameters.intervalMs));
  QEventLoop loop;
  loop_ = &loop;
  if (o.connections > 0) engine.noMoreConnections();

  std::vector<std::int64_t> lastBytes;
  std::vector<bool> dead;
  std::vector<FlowCounts> counts;
  const auto grow = [&] {
    const auto n = static_cast<std::size_t>(std::max(0, load.flowCount()));
    if (lastBytes.size() < n) {
      lastBytes.resize(n, 0);
      dead.resize(n, false);
      counts.resize(n);
    }
  };
  load.onFlowFailed = [&](int flow, const Text& error, int status) {
    grow();
    if (flow >= 0 && static_cast<std::size_t>(flow) < dead.size()) dead[static_cast<std::size_t>(flow)] = true;
    // A server that takes fewer connections refuses, resets or turns away the extra ones before
    // they moved a byte: the phase goes on with those it took.
    const bool refused = flow > 0 && (status == 429 || status == 503 || load.flowBytes(flow) == 0);
    if (refused) {
      rep.connectionsRefused = true;
      engine.noMoreConnections();
      return;
    }
    rep.error = errorText(error);
    engine.stop();
    loop.quit();
  };
  load.onEnded = [&] {
    // Every flow ended without one failing: the allowance is spoken for.
    if (rep.error.isEmpty()) rep.budgetOut = true;
    engine.stop();
    loop.quit();
  };
  const bool tls = o.probeUrl.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
  const std::int64_t probeBytes = tls ? kTlsProbeBytes : kProbeBytes;
  const int probeMs = probeIntervalMs(o.parameters, o.knownBytesPerSec, probeBytes);
  // The probes' share of the budget, set aside first: as many as both stages and the wait for the
  // last replies can take at their pace.
  const std::int64_t probeReserve =
      probeBytes * (1 + (2 * std::int64_t{o.parameters.stageLimitMs} + kGraceMs) / std::max(1, probeMs));
  const std::int64_t loadAllowance = o.allowance - probeReserve;
  // Each transfer asks for a share, so that every connection the ramp adds finds room.
  const std::int64_t piece =
      std::max<std::int64_t>(std::int64_t{256} << 10, loadAllowance / std::max(1, o.parameters.maxConnections));
  try {
    if (loadAllowance <= 0) throw PlatformError(asSaid(CliText::tr("nothing left of the byte budget")));
    load.start(o.url, o.upload ? WorkingLoad::Direction::Upload : WorkingLoad::Direction::Download,
               std::max(1, o.connections), loadAllowance, piece);
    probe.setUrl(o.probeUrl);
    probe.start(probeMs);
  } catch (const PlatformError& e) {
    load.stop();
    rep.error = errorText(e.text());
    rep.budgetOut = loadAllowance <= 0;
    loop_ = nullptr;
    return rep;
  }

  // Samples come in the order their probes started, a slow one among earlier ones: each is told
  // by its start.
  QSet<std::int64_t> harvested;
  const auto harvest = [&] {
    for (const LatencyProbe::Sample& s : probe.samples()) {
      if (harvested.contains(s.startNs) || (!s.lost && s.firstByteMs < 0)) continue;
      engine.addForeign(foreignOf(s));
      harvested.insert(s.startNs);
    }
  };
  QTimer self;
  self.setInterval(probeMs);
  connect(&self, &QTimer::timeout, this, [&] {
    grow();
    for (int f = 0; f < load.flowCount(); ++f) {
      const auto s = load.tcpStats(f);
      if (!s) continue;
      counts[static_cast<std::size_t>(f)].take(*s);
      if (s->rttUs > 0) engine.addSelf(static_cast<double>(s->rttUs) / 1000);
    }
  });
  std::int64_t intervalStartNs = monotonicNs();
  QTimer interval;
  interval.setInterval(o.parameters.intervalMs);
  connect(&interval, &QTimer::timeout, this, [&] {
    grow();
    harvest();
    std::vector<std::int64_t> moved;
    std::int64_t sum = 0;
    for (std::size_t f = 0; f < lastBytes.size(); ++f) {
      const std::int64_t now = load.flowBytes(static_cast<int>(f));
      const std::int64_t d = std::max<std::int64_t>(0, now - lastBytes[f]);
      lastBytes[f] = now;
      sum += d;
      if (!dead[f] || d > 0) moved.push_back(d);
    }
    const std::int64_t nowNs = monotonicNs();
    const int add = engine.endInterval(moved, nowNs - intervalStartNs);
    intervalStartNs = nowNs;
    for (int i = 0; i < add; ++i) load.addFlow();
    grow();
    if (progress_) {
      const WorkingResult w = engine.result();
      progress_->setStatus(CliText::tr("%1: %2 connections, %3 Mbit/s, %4")
                               .arg(o.upload ? CliText::tr("upload capacity") : CliText::tr("download capacity"))
                               .arg(moved.size())
                               .arg(w.goodputBytesPerSec * 8 / 1e6, 0, 'f', 1)
                               .arg(engine.stage() == WorkingConditions::Stage::Goodput
                                        ? CliText::tr("goodput")
                                        : CliText::tr("responsiveness")));
    }
    // Stop while one more interval still fits the budget, rather than measure flows running dry.
    const double perInterval = static_cast<double>(sum) * 1.5;
    if (engine.stage() != WorkingConditions::Stage::Done &&
        static_cast<double>(load.bytesMoved()) + perInterval > static_cast<double>(loadAllowance)) {
      rep.budgetOut = true;
      engine.stop();
    }
    if (engine.stage() == WorkingConditions::Stage::Done) loop.quit();
  });
  self.start();
  interval.start();
  if (!interrupted_) loop.exec();
  interval.stop();
  self.stop();
  loop_ = nullptr;
  grow();
  WorkingLoad::TcpStats total;
  for (int f = 0; f < load.flowCount(); ++f) {
    if (const auto s = load.tcpStats(f)) counts[static_cast<std::size_t>(f)].take(*s);
  }
  for (const FlowCounts& c : counts) {
    const WorkingLoad::TcpStats t = c.total();
    total.segsOut += t.segsOut;
    total.segsIn += t.segsIn;
    total.totalRetrans += t.totalRetrans;
    total.outOfOrder += t.outOfOrder;
  }
  load.onEnded = nullptr;
  load.onFlowFailed = nullptr;
  load.stop();
  // The probes still out get their replies: a slow one counts with its time. Those without a reply
  // by three times the slowest one answered (and at least kGraceMs) got none at all: lost.
  probe.hold();
  harvest();
  double slowestMs = 0;
  for (const LatencyProbe::Sample& s : probe.samples()) {
    if (!s.lost && s.firstByteMs >= 0) slowestMs = std::max(slowestMs, s.handshakeMs + s.firstByteMs);
  }
  const qint64 graceMs = std::max<qint64>(kGraceMs, static_cast<qint64>(3 * slowestMs));
  QElapsedTimer waited;
  waited.start();
  while (!interrupted_ && probe.pending() > 0 && waited.elapsed() < graceMs) {
    QEventLoop pause;
    loop_ = &pause;
    QTimer::singleShot(50, &pause, &QEventLoop::quit);
    pause.exec();
    loop_ = nullptr;
    harvest();
  }
  probe.stop();
  // Whatever stop() left without a reply got none: lost, as one that the limit gave up.
  for (const LatencyProbe::Sample& s : probe.samples()) {
    ++rep.probes;
    if (harvested.contains(s.startNs)) continue;
    engine.addForeign(ForeignProbe{.lost = true});
    harvested.insert(s.startNs);
  }
  rep.result = engine.result();
  WireBytes wire = load.wireBytes();
  wire += probe.wireBytes();
  rep.received = wire.received;
  rep.sent = wire.sent;
  rep.interrupted = interrupted_;
  rep.lossSegments = o.upload ? total.totalRetrans : total.outOfOrder;
  rep.segments = o.upload ? total.segsOut : total.segsIn;
  if (rep.segments > 0)
    rep.lossPercent = 100.0 * static_cast<double>(rep.lossSegments) / static_cast<double>(rep.segments);
  rep.connectionsTaken = static_cast<int>(std::count(dead.begin(), dead.end(), false));
  return rep;
}

}  // namespace qv::cli
