/*
 * Measures how quickly an HTTP or HTTPS endpoint answers by opening a new connection for each
 * probe and timing the TCP connect, the TLS handshake and the wait from writing a one-byte GET to
 * the first byte back. The host name is looked up once per URL; probes that come due during the
 * lookup wait for it. idle() runs a blocking series in a nested event loop, one probe at a time,
 * while start() launches one probe per tick until stop(). Finished probes are freed later by
 * sweep(), once control is back in the event loop.
 */
#include "platform/latencyprobe.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <list>
#include <memory>
#include <optional>

#include "platform/endpoint.h"
#include "platform/errors.h"
#include "platform/tls.h"

namespace qv {

// One connection attempt. Its timestamps are nanoseconds from Impl::clock and stay -1 until
// reached; once done is set, any later signal is ignored.
struct LatencyProbe::Probe {
  std::unique_ptr<QTcpSocket> socket;
  QSslSocket* tls = nullptr;
  QTimer limit;
  std::int64_t connectStartNs = -1;
  std::int64_t connectedNs = -1;
  std::int64_t requestNs = -1;
  Sample sample;
  bool done = false;
};

struct LatencyProbe::Impl {
  LatencyProbe* q = nullptr;
  std::optional<Endpoint> target;
  bool tlsAllowed = false;
  std::optional<QSslConfiguration> tls;
  int timeoutMs = 2000;
  QByteArray request;

  QHostAddress address;
  // None until the first launch, unless setUrl() found a literal address.
  enum class Lookup { None, Running, Failed, Done } lookup = Lookup::None;
  int lookupId = -1;
  int waitingForLookup = 0;  // probes due while the name was being looked up

  QElapsedTimer clock;
  QTimer tick;
  bool series = false;  // start() running
  std::list<std::unique_ptr<Probe>> probes;
  std::vector<Sample> samples;
  // idle(): called after each sample.
  QEventLoop* idleLoop = nullptr;
  // Set only while idle() runs; record() calls it after every sample.
  std::function<void()> afterSample;

  // With the address known, a probe connects at once. If the lookup failed, a lost sample is
  // recorded at once. Otherwise the probe is counted as waiting, and only the first waiting probe
  // starts the lookup. For example, two ticks during a lookup leave waitingForLookup at 2, so
  // looked() launches twice.
  void launch() {
    if (lookup == Lookup::Done) return connect();
    const Sample lostSample{-1, -1, true, clock.nsecsElapsed()};
    if (lookup == Lookup::Failed) return record(lostSample);
    ++waitingForLookup;
    if (lookup == Lookup::Running) return;
    lookup = Lookup::Running;
    // The id lets setUrl() and the destructor abort the lookup; q as context means no callback
    // arrives after q is destroyed.
    lookupId = QHostInfo::lookupHost(target->host, q, [this](const QHostInfo& info) { looked(info); });
  }

  void looked(const QHostInfo& info) {
    lookupId = -1;
    if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty()) {
      address = info.addresses().first();
      lookup = Lookup::Done;
    } else {
      lookup = Lookup::Failed;
    }
    // The count is cleared before relaunching, so a launch() made inside the loop is not counted
    // again; after a failure, each waiting probe becomes a lost sample.
    for (int n = std::exchange(waitingForLookup, 0); n > 0; --n) launch();
  }

  void connect() {
    auto owned = std::make_unique<Probe>();
    Probe* p = owned.get();
    // The list owns the probe; the raw p captured by the lambdas stays valid until sweep() removes
    // it.
    probes.push_back(std::move(owned));
    p->sample.startNs = clock.nsecsElapsed();
    if (target->secure) {
      // The unique_ptr owns the QSslSocket; tls is only a typed alias of it.
      auto* tls = new QSslSocket;
      if (this->tls) tls->setSslConfiguration(*this->tls);
      p->tls = tls;
      p->socket.reset(tls);
    } else {
      p->socket = std::make_unique<QTcpSocket>();
    }
    QTcpSocket* s = p->socket.get();
    s->setProxy(QNetworkProxy::NoProxy);
    QObject::connect(s, &QTcpSocket::connected, s, [this, p] {
      p->connectedNs = clock.nsecsElapsed();
      p->sample.handshakeMs = double(p->connectedNs - p->connectStartNs) / 1e6;
      // handshakeMs is connected minus connectStart: 1,000,000 ns to 13,500,000 ns gives 12.5 ms.
      // With TLS, the request waits for encrypted.
      if (!p->tls) send(p);
    });
    if (p->tls) {
      QObject::connect(p->tls, &QSslSocket::encrypted, s, [this, p] {
        p->sample.tlsMs = double(clock.nsecsElapsed() - p->connectedNs) / 1e6;
        send(p);
      });
      // Any certificate error ends the probe as lost.
      QObject::connect(p->tls, &QSslSocket::sslErrors, s, [this, p] { end(p, true); });
    }
    QObject::connect(s, &QTcpSocket::readyRead, s, [this, p] {
      // Bytes that arrive before the request is written are not a reply.
      if (p->requestNs < 0) return;
      p->sample.firstByteMs = double(clock.nsecsElapsed() - p->requestNs) / 1e6;
      // The first byte is all that is measured, so the rest is discarded and the probe ends.
      p->socket->readAll();
      end(p, false);
    });
    QObject::connect(s, &QTcpSocket::errorOccurred, s, [this, p] { end(p, true); });
    QObject::connect(s, &QTcpSocket::disconnected, s, [this, p] { end(p, true); });
    p->limit.setSingleShot(true);
    p->limit.setTimerType(Qt::PreciseTimer);
    // One limit, timeoutMs, covers the whole probe: connect, handshake and reply.
    QObject::connect(&p->limit, &QTimer::timeout, s, [this, p] { end(p, true); });
    p->limit.start(timeoutMs);

    // Taken after the setup, so only the connection is timed; startNs, taken earlier, is only used
    // for ordering.
    p->connectStartNs = clock.nsecsElapsed();
    if (p->tls) {
      // Connecting to the address keeps the name lookup out of the time; the certificate is
      // still checked against the name.
      p->tls->connectToHostEncrypted(address.toString(), target->port, target->host);
    } else {
      s->connectToHost(address, target->port);
    }
  }

  void send(Probe* p) {
    if (p->done) return;
    p->requestNs = clock.nsecsElapsed();
    p->socket->write(request);
  }

  // Runs only once per probe. Signals are disconnected before abort() so the abort cannot call
  // back into end(); a lost probe has no reply time.
  void end(Probe* p, bool lost) {
    if (p->done) return;
    p->done = true;
    p->limit.stop();
    p->socket->disconnect();
    p->socket->abort();
    p->sample.lost = lost;
    if (lost) p->sample.firstByteMs = -1;
    // The socket is inside one of its own signals: it goes once the event loop is back.
    QTimer::singleShot(0, q, [this] { sweep(); });
    record(p->sample);
  }

  // Frees finished probes; it is only safe once no socket is inside one of its own signals.
  void sweep() {
    probes.remove_if([](const std::unique_ptr<Probe>& p) { return p->done; });
  }

  void record(const Sample& s) {
    samples.push_back(s);
    if (afterSample) afterSample();
  }

  // keepHandshakes: a probe whose connection came about keeps its handshake time. Under load the
  // reply to its request waits behind the queue, and dropping it would keep only the probes that
  // ran before the queue filled.
  void dropProbes(bool keepHandshakes) {
    for (auto& p : probes) {
      // A connected probe that has not finished is recorded as it stands, without a reply time.
      if (keepHandshakes && !p->done && p->sample.handshakeMs >= 0) record(p->sample);
      p->done = true;
      p->limit.stop();
      p->socket->disconnect();
      p->socket->abort();
    }
    // Dropped outside their signals: stop() and Abandon() may be called from anywhere.
    QTimer::singleShot(0, q, [this] { sweep(); });
    // Pending lookup results then launch nothing; the lookup itself keeps running.
    waitingForLookup = 0;
  }
};

// The tick repeats, launching one probe on each timeout.
LatencyProbe::LatencyProbe(QObject* parent) : QObject(parent), d(new Impl) {
  d->q = this;
  d->tick.setTimerType(Qt::PreciseTimer);
  connect(&d->tick, &QTimer::timeout, this, [this] { d->launch(); });
}

// Quitting the loop lets idle() return; its QPointer check then sees this object is gone.
// Disconnecting the sockets keeps the Probe destructors from signalling into the deleted Impl.
LatencyProbe::~LatencyProbe() {
  if (d->lookupId >= 0) QHostInfo::abortHostLookup(d->lookupId);
  if (d->idleLoop) d->idleLoop->quit();
  d->afterSample = nullptr;
  for (auto& p : d->probes) p->socket->disconnect();
  delete d;
}

// Throws before any state changes when TLS is needed but not allowed. A literal IP address skips
// the lookup. The request is an HTTP/1.0 GET whose Range asks for byte 0 only.
void LatencyProbe::setUrl(const QString& url) {
  Endpoint target = endpointOf(url);
  if (target.secure && !d->tlsAllowed) throw PlatformError(TextCode::TlsUnsupported);
  if (d->lookupId >= 0) QHostInfo::abortHostLookup(d->lookupId);
  d->lookupId = -1;
  d->waitingForLookup = 0;
  d->request = "GET " + target.requestPath + " HTTP/1.0\r\nHost: " + target.hostHeader +
               "\r\nAccept: */*\r\nRange: bytes=0-0\r\nUser-Agent: Quorvel\r\n\r\n";
  d->lookup = Impl::Lookup::None;
  d->address = QHostAddress();
  if (d->address.setAddress(target.host)) d->lookup = Impl::Lookup::Done;
  d->target = std::move(target);
}

void LatencyProbe::setTlsAllowed(bool allowed, const QList<QSslCertificate>& extraCas) {
  d->tlsAllowed = allowed;
  d->tls = allowed ? tlsTrusting(extraCas) : std::nullopt;
}

// Clamped to at least 1 ms, so 0 or a negative value gives 1.
void LatencyProbe::setProbeTimeout(int ms) { d->timeoutMs = std::max(1, ms); }

// Blocks until count samples exist, starting each next probe intervalMs after the last sample. A
// count of 0 or less returns empty.
std::vector<LatencyProbe::Sample> LatencyProbe::idle(int count, int intervalMs) {
  if (d->series || d->idleLoop) throw PlatformError(TextCode::ProbesRunning);
  if (!d->target) throw PlatformError(TextCode::EmptyUrl);
  d->samples.clear();
  d->clock.start();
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
    // With count 3, the third sample quits the loop; a failed lookup quits it at the first sample.
    if (int(d->samples.size()) >= count || d->lookup == Impl::Lookup::Failed) {
      ended = true;
      loop.quit();
    } else {
      next.start(std::max(0, intervalMs));
    }
  };
  // The destructor may run inside loop.exec(); nothing in d may be touched after that.
  QPointer<LatencyProbe> self(this);
  d->launch();
  if (!ended) loop.exec();
  if (!self) return {};
  d->idleLoop = nullptr;
  d->afterSample = nullptr;
  // Probes still in flight (after Abandon()) are dropped without a sample.
  d->dropProbes(false);
  if (d->lookup == Impl::Lookup::Failed) throw PlatformError(TextCode::NullRemoteAddress);
  return samples();
}

// Makes idle() return early with the samples taken so far.
void LatencyProbe::Abandon() {
  if (!d->idleLoop) return;
  d->afterSample = nullptr;
  d->idleLoop->quit();
}

// One probe starts now and one more on each tick, whether or not earlier ones have finished, so
// probes can overlap.
void LatencyProbe::start(int intervalMs) {
  if (d->series || d->idleLoop) throw PlatformError(TextCode::ProbesRunning);
  if (!d->target) throw PlatformError(TextCode::EmptyUrl);
  d->samples.clear();
  d->clock.start();
  d->series = true;
  d->tick.start(std::max(1, intervalMs));
  d->launch();
}

void LatencyProbe::stop() {
  if (!d->series) return;
  d->series = false;
  d->tick.stop();
  d->dropProbes(true);
}

// Stops new probes but leaves the series running; probes in flight still finish.
void LatencyProbe::hold() { d->tick.stop(); }

// Probes that are done but not yet swept are not counted.
int LatencyProbe::pending() const {
  return static_cast<int>(
      std::count_if(d->probes.begin(), d->probes.end(), [](const std::unique_ptr<Probe>& p) { return !p->done; }));
}

bool LatencyProbe::running() const { return d->series; }

// Samples are stored in finishing order; sorting by startNs puts them in launch order, and the
// stable sort keeps ties in recorded order.
std::vector<LatencyProbe::Sample> LatencyProbe::samples() const {
  std::vector<Sample> sorted = d->samples;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Sample& a, const Sample& b) { return a.startNs < b.startNs; });
  return sorted;
}

}  // namespace qv
