/*
 * Runs HTTP latency probes, each a fresh Connection owned by a Probe kept in Impl's list. launch()
 * connects to the resolved address, records a lost sample when the lookup failed, or queues the
 * probe behind one shared QHostInfo lookup whose callback replays the queued launches. Each
 * probe's callbacks stamp times from the one clock that idle() or start() restarts. end() marks
 * the probe done, moves its wire bytes into Impl::wire and records its sample. The Probe itself is
 * freed later by sweep(), from a zero-delay timer. idle() chains probes through afterSample inside
 * a nested event loop, while start() fires them from the repeating tick.
 */
#include "net/latencyprobe.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <list>
#include <memory>
#include <optional>

#include "net/endpoint.h"
#include "net/httphead.h"
#include "platform/errors.h"

namespace qv {

// One probe's socket, its time limit and its timestamps in nanoseconds of Impl::clock, where -1
// means the step was not reached. Once done is set by drop(), every callback of the probe returns
// at once.
struct LatencyProbe::Probe {
  std::unique_ptr<Connection> conn;
  QTimer limit;
  std::int64_t connectStartNs = -1;
  std::int64_t connectedNs = -1;
  std::int64_t requestNs = -1;
  QByteArray reply;
  Sample sample;
  bool done = false;
};

struct LatencyProbe::Impl {
  LatencyProbe* q = nullptr;
  std::optional<Endpoint> target;
  WireBytes wire;  // of the ended probes
  int timeoutMs = 2000;
  QByteArray request;

  QHostAddress address;
  // None until the first launch, Running while QHostInfo works, Done once address is usable, and
  // Failed so that every later launch records a lost sample.
  enum class Lookup { None, Running, Failed, Done } lookup = Lookup::None;
  // -1 when no lookup is pending; setUrl() and the destructor abort a pending one.
  int lookupId = -1;
  int waitingForLookup = 0;  // probes due while the name was being looked up

  QElapsedTimer clock;
  QTimer tick;
  bool series = false;  // start() running
  std::list<std::unique_ptr<Probe>> probes;
  std::vector<Sample> samples;
  // idle(): called after each sample.
  QEventLoop* idleLoop = nullptr;
  // Set only by idle(); record() calls it after each sample.
  std::function<void()> afterSample;

  // Three ticks during a lookup raise waitingForLookup to 3, but only the first call starts the
  // lookup; looked() then calls launch() three times.
  void launch() {
    if (lookup == Lookup::Done) return connect();
    // A lost sample has no handshake and no first byte, and is stamped with the current time.
    const Sample lostSample{-1, -1, true, clock.nsecsElapsed()};
    if (lookup == Lookup::Failed) return record(lostSample);
    ++waitingForLookup;
    if (lookup == Lookup::Running) return;
    lookup = Lookup::Running;
    lookupId = QHostInfo::lookupHost(target->host, q, [this](const QHostInfo& info) { looked(info); });
  }

  // Takes the first address of the configured family; a lookup error gives Failed even when
  // addresses came back. waitingForLookup is zeroed before the replay, so each queued probe
  // launches once.
  void looked(const QHostInfo& info) {
    lookupId = -1;
    lookup = Lookup::Failed;
    for (const QHostAddress& a : info.addresses()) {
      if (info.error() == QHostInfo::NoError && inFamily(a)) {
        address = a;
        lookup = Lookup::Done;
        break;
      }
    }
    for (int n = std::exchange(waitingForLookup, 0); n > 0; --n) launch();
  }

  bool inFamily(const QHostAddress& a) const {
    switch (q->settings_.connect.family) {
      case ConnectOptions::Family::IPv4: return a.protocol() == QAbstractSocket::IPv4Protocol;
      case ConnectOptions::Family::IPv6: return a.protocol() == QAbstractSocket::IPv6Protocol;
      case ConnectOptions::Family::Any: break;
    }
    return true;
  }

  // The list owns the Probe before the callbacks capture its raw pointer, and it keeps it until
  // sweep(). connectStartNs is taken just before open(), so building the Connection is left out of
  // the handshake time.
  void connect() {
    auto owned = std::make_unique<Probe>();
    Probe* p = owned.get();
    probes.push_back(std::move(owned));
    p->sample.startNs = clock.nsecsElapsed();
    p->conn = std::make_unique<Connection>(*target, q->settings_);
    Connection& c = *p->conn;
    c.onTcpConnected = [this, p] {
      p->connectedNs = clock.nsecsElapsed();
      // For example, 1,500,000 ns from connectStartNs to connected gives 1.5 ms.
      p->sample.handshakeMs = double(p->connectedNs - p->connectStartNs) / 1e6;
    };
    c.onReady = [this, p] {
      // Only a secure connection gets tlsMs, measured from TCP connected to ready.
      if (p->conn->secure()) p->sample.tlsMs = double(clock.nsecsElapsed() - p->connectedNs) / 1e6;
      send(p);
    };
    c.onData = [this, p](const char* data, qint64 n) { read(p, data, n); };
    c.onEnded = [this, p](const std::optional<Text>&) { end(p, true); };
    p->limit.setSingleShot(true);
    p->limit.setTimerType(Qt::PreciseTimer);
    // The limit starts with the probe, so it covers connecting, TLS and the first byte; if it
    // fires, the probe ends as lost.
    QObject::connect(&p->limit, &QTimer::timeout, &p->limit, [this, p] { end(p, true); });
    p->limit.start(timeoutMs);
    p->connectStartNs = clock.nsecsElapsed();
    // Connecting to the address keeps the name lookup out of the time.
    c.open(address);
  }

  void send(Probe* p) {
    // The limit may already have ended the probe before the connection was ready.
    if (p->done) return;
    p->requestNs = clock.nsecsElapsed();
    p->conn->write(request);
  }

  void read(Probe* p, const char* data, qint64 n) {
    // Data before the request is ignored. firstByteMs is taken from the first chunk only.
    if (p->done || p->requestNs < 0) return;
    if (p->sample.firstByteMs < 0) p->sample.firstByteMs = double(clock.nsecsElapsed() - p->requestNs) / 1e6;
    p->reply.append(data, n);
    // Chunks build up until the status line is complete. Any valid status, 404 included, counts as
    // answered; only Invalid makes the probe lost.
    const http::StatusLine status = http::finalStatusLine(p->reply);
    if (status.result == http::HeadResult::NeedMore) return;
    p->sample.status = status.status;
    end(p, status.result == http::HeadResult::Invalid);
  }

  // A probe's connection goes, and what it moved is counted.
  void drop(Probe* p) {
    // done is set first, so if closing raises onEnded, end() returns at once.
    p->done = true;
    p->limit.stop();
    p->conn->close();
    // The bytes are moved here so that wireBytes() still counts them after sweep() frees the
    // probe.
    wire += p->conn->wire();
  }

  void end(Probe* p, bool lost) {
    if (p->done) return;
    drop(p);
    p->sample.lost = lost;
    // A lost probe drops a first byte that did arrive, for example when it timed out partway
    // through the status line.
    if (lost) p->sample.firstByteMs = -1;
    // The socket is inside one of its own signals: it goes once the event loop is back.
    QTimer::singleShot(0, q, [this] { sweep(); });
    record(p->sample);
  }

  void sweep() {
    // Every done probe is removed, not just the one that scheduled this sweep, so a repeated sweep
    // does nothing.
    probes.remove_if([](const std::unique_ptr<Probe>& p) { return p->done; });
  }

  // Samples are stored in the order they end; samples() sorts them by start time.
  void record(const Sample& s) {
    samples.push_back(s);
    if (afterSample) afterSample();
  }

  // keepHandshakes: a probe whose connection came about keeps its handshake time. Under load the
  // reply to its request waits behind the queue, and dropping it would keep only the probes that
  // ran before the queue filled.
  void dropProbes(bool keepHandshakes) {
    for (auto& p : probes) {
      if (p->done) continue;
      // The kept sample is recorded before the drop, with lost still false.
      if (keepHandshakes && p->sample.handshakeMs >= 0) record(p->sample);
      drop(p.get());
    }
    // Dropped outside their signals: stop() and Abandon() may be called from anywhere.
    QTimer::singleShot(0, q, [this] { sweep(); });
    // Clearing the queued launches means a lookup that is still pending launches nothing.
    waitingForLookup = 0;
  }
};

LatencyProbe::LatencyProbe(QObject* parent) : TransferUser(parent), d(new Impl) {
  d->q = this;
  d->tick.setTimerType(Qt::PreciseTimer);
  connect(&d->tick, &QTimer::timeout, this, [this] { d->launch(); });
}

// The lookup is aborted so its callback cannot reach the deleted Impl. Quitting the idle loop lets
// idle() return, and its QPointer then sees that the object is gone.
LatencyProbe::~LatencyProbe() {
  if (d->lookupId >= 0) QHostInfo::abortHostLookup(d->lookupId);
  if (d->idleLoop) d->idleLoop->quit();
  d->afterSample = nullptr;
  delete d;
}

// endpoint() can throw before anything is changed, which leaves the previous target in place. A
// literal IP skips the lookup: Done if it is in the family, Failed if not.
void LatencyProbe::setUrl(const QString& url) {
  Endpoint target = settings_.endpoint(url);
  if (d->lookupId >= 0) QHostInfo::abortHostLookup(d->lookupId);
  d->lookupId = -1;
  d->waitingForLookup = 0;
  d->request = http::requestHead(target, {.rangeLength = 1});
  d->lookup = Impl::Lookup::None;
  d->address = QHostAddress();
  if (d->address.setAddress(target.host))
    d->lookup = d->inFamily(d->address) ? Impl::Lookup::Done : Impl::Lookup::Failed;
  d->target = std::move(target);
}

// Adds the bytes of ended probes to those of the live ones.
WireBytes LatencyProbe::wireBytes() const {
  WireBytes sum = d->wire;
  for (const auto& p : d->probes) {
    if (!p->done) sum += p->conn->wire();
  }
  return sum;
}

// 0 or a negative value becomes 1 ms.
void LatencyProbe::setProbeTimeout(int ms) { d->timeoutMs = std::max(1, ms); }

std::vector<LatencyProbe::Sample> LatencyProbe::idle(int count, int intervalMs) {
  if (d->series || d->idleLoop) throw PlatformError(TextCode::ProbesRunning);
  if (!d->target) throw PlatformError(TextCode::EmptyUrl);
  d->samples.clear();
  d->wire = {};
  d->clock.start();
  // Even with no probes, the samples and wire bytes are reset.
  if (count <= 0) return {};

  QEventLoop loop;
  QTimer next;
  next.setSingleShot(true);
  next.setTimerType(Qt::PreciseTimer);
  connect(&next, &QTimer::timeout, this, [this] { d->launch(); });
  // A probe can end inside launch() (a name already known not to resolve), before the loop runs.
  bool ended = false;
  d->idleLoop = &loop;
  d->afterSample = [this, &loop, &next, &ended, count, intervalMs] {
    // A failed lookup ends the run at its first lost sample rather than recording count lost ones.
    // Otherwise the next probe starts intervalMs after this one ended.
    if (int(d->samples.size()) >= count || d->lookup == Impl::Lookup::Failed) {
      ended = true;
      loop.quit();
    } else {
      next.start(std::max(0, intervalMs));
    }
  };
  QPointer<LatencyProbe> self(this);
  d->launch();
  if (!ended) loop.exec();
  // If the object was deleted during the loop, return without touching d.
  if (!self) return {};
  d->idleLoop = nullptr;
  d->afterSample = nullptr;
  // Probes still out after Abandon() are dropped without keeping their handshakes.
  d->dropProbes(false);
  if (d->lookup == Impl::Lookup::Failed) throw PlatformError(TextCode::NullRemoteAddress);
  return samples();
}

void LatencyProbe::Abandon() {
  if (!d->idleLoop) return;
  // With afterSample cleared, a probe that ends before the loop exits starts no further one.
  d->afterSample = nullptr;
  d->idleLoop->quit();
}

void LatencyProbe::start(int intervalMs) {
  if (d->series || d->idleLoop) throw PlatformError(TextCode::ProbesRunning);
  if (!d->target) throw PlatformError(TextCode::EmptyUrl);
  d->samples.clear();
  d->wire = {};
  d->clock.start();
  d->series = true;
  // The interval is at least 1 ms. The first probe goes out now, without waiting for a tick.
  d->tick.start(std::max(1, intervalMs));
  d->launch();
}

void LatencyProbe::stop() {
  if (!d->series) return;
  d->series = false;
  d->tick.stop();
  d->dropProbes(true);
}

// series stays true, so running() still holds and start() throws until stop().
void LatencyProbe::hold() { d->tick.stop(); }

int LatencyProbe::pending() const {
  return static_cast<int>(
      std::count_if(d->probes.begin(), d->probes.end(), [](const std::unique_ptr<Probe>& p) { return !p->done; }));
}

bool LatencyProbe::running() const { return d->series; }

std::vector<LatencyProbe::Sample> LatencyProbe::samples() const {
  std::vector<Sample> sorted = d->samples;
  // A stable sort keeps the order of recording for equal start times.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Sample& a, const Sample& b) { return a.startNs < b.startNs; });
  return sorted;
}

}  // namespace qv
