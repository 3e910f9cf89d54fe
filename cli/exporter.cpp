/*
 * Runs the serve command. A libmicrohttpd daemon on a socket bound here answers /metrics and the
 * health paths from its own thread. Meanwhile a single-shot timer on the main thread takes the
 * next due target from the schedule and queues its measurement to a runner thread. The runner
 * posts the report back to finished(), which writes a JSON line, records metrics under
 * metricsMutex_ and arms the timer again. cut_ and current_ are shared with the runner, so a
 * deadline, stop() or the destructor can interrupt the run in progress, and Heads tracks
 * connections still waiting for a request head so idle ones can be shut down.
 */
#include "cli/exporter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cli/clitext.h"
#include "cli/linerun.h"
#include "cli/linewriter.h"
#include "cli/output.h"
#include "cli/report.h"
#include "cli/signalwatch.h"
#include "platform/errors.h"
#include "translations/translations.h"

using namespace Qt::StringLiterals;

namespace qv::cli {
namespace {

// Every message gets the command's name in front and a newline at the end.
void writeErr(const QString& text) { writeStream(stderr, (u"quorvel-cli serve: "_s + text + u'\n').toUtf8()); }

// Past this, SIGTERM does not wait for the runner any longer.
constexpr int kStopGraceMs = 800;

// _Exit skips destructors and atexit handlers, so a runner thread stuck in a system call cannot
// hold the process open; stderr is flushed first because _Exit need not flush streams.
[[noreturn]] void endNow() {
  std::fflush(stderr);
  std::_Exit(0);
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A monotonic millisecond count for the connection bookkeeping, compared only with other
// steadyMs() values.
qint64 steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Connections known to the daemon, keyed by its handle, each with its socket, the time it began
// waiting for a head and whether a head has come; the daemon's callbacks and the head timer share
// it under mutex.
struct Exporter::Heads {
  struct Head {
    int fd = -1;
    qint64 sinceMs = 0;
    bool complete = false;  // in the handler: the head is in
  };
  std::mutex mutex;
  std::map<MHD_Connection*, Head> open;
  // Set by listen() to the same bound handed to the daemon.
  std::size_t limit = 0;
  // Near the bound, the connection that has waited longest without a request head makes room
  // for the new one: idle connections cannot lock scrapers out until they time out.
  void makeRoom(MHD_Connection* arrived) {
    // Runs only once open holds limit - 1 entries, the new one included: with limit 100 that is at
    // 99.
    if (open.size() + 1 < limit) return;
    const Head* oldest = nullptr;
    for (const auto& [connection, head] : open) {
      if (connection != arrived && !head.complete && head.fd >= 0 && (!oldest || head.sinceMs < oldest->sinceMs))
        oldest = &head;
    }
    // shutdown, not close: the daemon still owns the descriptor, sees the end of the stream and
    // closes the connection itself, and the notify callback then erases the entry.
    if (oldest) ::shutdown(oldest->fd, SHUT_RDWR);
  }
};

std::optional<ListenAddress> parseListen(const QString& text) {
  const qsizetype colon = text.lastIndexOf(u':');
  if (colon < 0) return std::nullopt;
  QString host = text.left(colon);
  bool ok = false;
  const uint port = text.mid(colon + 1).toUInt(&ok);
  if (!ok || port > 65535) return std::nullopt;
  if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
  ListenAddress l;
  l.port = static_cast<quint16>(port);
  if (host == u"localhost") host = u"127.0.0.1"_s;
  if (!host.isEmpty() && QHostAddress(host).isNull()) return std::nullopt;
  l.host = host.isEmpty() ? QString() : QHostAddress(host).toString();
  return l;
}

// Shares a daily budget of 1 GiB among a day's runs and clamps each run to between 32 MiB and 1
// GiB. Every 15 minutes gives 1 GiB / 96, about 10.7 MiB, which is raised to 32 MiB; every 24
// hours or more gives 1 GiB.
qint64 defaultMaxBytes(qint64 everyMs) {
  constexpr qint64 kPerDay = qint64{1} << 30;
  constexpr qint64 kDayMs = 24 * 3600 * 1000;
  const double share = static_cast<double>(kPerDay) * static_cast<double>(everyMs) / static_cast<double>(kDayMs);
  return std::clamp(static_cast<qint64>(share), qint64{32} << 20, kPerDay);
}

QString escapedForLine(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'\\') {
      out += u"\\\\"_s;
    } else if (u == u'\n') {
      out += u"\\n"_s;
    } else if (u == u'\r') {
      out += u"\\r"_s;
    } else if (u == u'\t') {
      out += u"\\t"_s;
    } else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029) {
      out += u"\\u%1"_s.arg(QString::number(static_cast<uint>(u), 16).rightJustified(4, u'0'));
    } else {
      out += c;
    }
  }
  return out;
}

// Sets up both timers, the optional signal watch and the runner thread, then loads the
// configuration into schedule and metrics; serving waits for listen() and runs wait for start().
Exporter::Exporter(ServeConfig config, QString configFile, Settings settings)
    : config_(std::move(config)),
      configFile_(std::move(configFile)),
      settings_(settings),
      metrics_(QCoreApplication::applicationVersion()),
      out_(std::make_unique<LineWriter>(settings.outputFd)),
      heads_(std::make_unique<Heads>()) {
  timer_.setSingleShot(true);
  // PreciseTimer keeps scheduled starts to the millisecond rather than letting the timer coarsen
  // them.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &Exporter::runDue);
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] {
    // A deadline shot that arrives after finished() has cleared running_ does nothing.
    if (!running_) return;
    timedOut_ = true;
    // No upload after downloads that ran out of time.
    cut_->store(true);
    interruptRun();
  });
  if (settings_.handleSignals) {
    signals_ = std::make_unique<SignalWatch>(QList<int>{SIGTERM, SIGINT, SIGHUP});
    // The orderly stop below takes kStopGraceMs at most; this covers a main thread that is stuck.
    SignalWatch::endWithin(1);
    connect(signals_.get(), &SignalWatch::signalled, this, &Exporter::onSignal);
  }
  // Lives on runner_ and is deleted there once that thread finishes; calls queued to it run the
  // measurements on the runner thread.
  runnerContext_ = new QObject;
  runnerContext_->moveToThread(&runner_);
  connect(&runner_, &QThread::finished, runnerContext_, &QObject::deleteLater);
  runner_.start();
  apply();
  // The configuration read at start counts as a successful reload in the metrics.
  metrics_.setReload(true, QDateTime::currentMSecsSinceEpoch());
}

Exporter::Exporter(ServeConfig config, QString configFile)
    : Exporter(std::move(config), std::move(configFile), Settings{}) {}

// Stops the HTTP side first, then cuts and interrupts any run and ends the runner thread.
Exporter::~Exporter() {
  // The daemon closes the listening socket it was given.
  if (daemon_) {
    MHD_stop_daemon(daemon_);
  } else if (listenFd_ >= 0) {
    ::close(listenFd_);
  }
  cut_->store(true);
  interruptRun();
  // The runner's event loop ends after the interrupt queued just before; the wait for it is
  // bounded.
  runner_.quit();
  // A runner stuck in a system call (a log on a hung disk) cannot be waited for.
  if (!runner_.wait(kStopGraceMs)) endNow();
}

qint64 Exporter::now() {
  // The schedule's clock: monotonic, so a step of the wall clock moves no target.
  static const QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  // Counted from the first call; only differences between now() values carry meaning.
  return clock.elapsed();
}

// Creates, binds and listens on the socket itself, then hands it to the daemon with
// MHD_OPTION_LISTEN_SOCKET. Port 0 picks a free port, which getsockname reads back into port_.
// Every failure closes the socket, prints why and returns false.
bool Exporter::listen(const ListenAddress& where) {
  sockaddr_storage address{};
  socklen_t length = 0;
  int family = AF_INET6;
  const auto fail = [&](int error) {
    writeErr(CliText::tr("cannot listen on %1:%2: %3")
                 .arg(where.host.isEmpty() ? QString() : where.host)
                 .arg(where.port)
                 .arg(systemError(error)));
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    return false;
  };
  const QHostAddress host(where.host);
  if (where.host.isEmpty()) {
    // Every address: IPv6 with IPv4 mapped where the system has IPv6, else IPv4 alone.
    listenFd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ >= 0) {
      // With V6ONLY off, one IPv6 socket also accepts IPv4 clients as mapped addresses.
      const int off = 0;
      ::setsockopt(listenFd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_any;
      in6->sin6_port = htons(where.port);
      length = sizeof(sockaddr_in6);
    } else {
      // No IPv6 socket here: listenFd_ stays negative, so the code below builds an IPv4 socket on
      // INADDR_ANY.
      family = AF_INET;
    }
  } else {
    // A literal address: its protocol picks the family.
    family = host.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET;
  }
  if (listenFd_ < 0) {
    listenFd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) return fail(errno);
    if (family == AF_INET6) {
      // A given IPv6 address listens on IPv6 alone.
      const int on = 1;
      ::setsockopt(listenFd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
      in6->sin6_family = AF_INET6;
      const Q_IPV6ADDR a = host.toIPv6Address();
      std::memcpy(&in6->sin6_addr, &a, sizeof a);
      in6->sin6_port = htons(where.port);
      length = sizeof(sockaddr_in6);
    } else {
      auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
      in4->sin_family = AF_INET;
      in4->sin_addr.s_addr = where.host.isEmpty() ? htonl(INADDR_ANY) : htonl(host.toIPv4Address());
      in4->sin_port = htons(where.port);
      length = sizeof(sockaddr_in);
    }
  }
  // SO_REUSEADDR lets a restarted exporter bind the port while old connections linger in
  // TIME_WAIT.
  const int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0) return fail(errno);
  if (::listen(listenFd_, 128) != 0) return fail(errno);
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  // Read back from the bound socket, so port 0 shows the port the system chose.
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

  unsigned limit = static_cast<unsigned>(settings_.connectionLimit);
  if (limit == 0) {
    // Room under the descriptor limit for the runs, the log and the program's own: connections
    // past the bound are closed at once instead of starving everything else of descriptors.
    rlimit r{};
    const rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &r) == 0 ? r.rlim_cur : 1024;
    // The soft limit minus 64, kept within 8..1000: 1024 gives 960, 100000 gives 1000 and 50 gives
    // 8. When getrlimit fails, 1024 is assumed.
    limit = static_cast<unsigned>(std::clamp<rlim_t>(soft > 64 ? soft - 64 : 8, 8, 1000));
  }
  heads_->limit = limit;
  // The daemon runs on its own thread, so the request handler and both notify callbacks run off
  // the main thread. What they touch in heads_ is under its mutex, and respond() reaches metrics_
  // under metricsMutex_.
  daemon_ = MHD_start_daemon(
      MHD_USE_AUTO_INTERNAL_THREAD, 0, nullptr, nullptr,
      [](void* self, MHD_Connection* connection, const char* url, const char* method, const char*, const char*,
         std::size_t* uploadSize, void** context) -> MHD_Result {
        auto* exporter = static_cast<Exporter*>(self);
        // A null context marks the first call for a request: the head is in, so this connection is
        // no longer a candidate for an idle shutdown.
        if (!*context) {
          std::lock_guard lock(exporter->heads_->mutex);
          if (const auto it = exporter->heads_->open.find(connection); it != exporter->heads_->open.end())
            it->second.complete = true;
        }
        Answer a;
        const QByteArray verb(method);
        if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD) {
          // Answered on the head: a body (of a POST, say) is never read, and the connection closes.
          a = {MHD_HTTP_METHOD_NOT_ALLOWED, "text/plain", "Only GET and HEAD.\n"};
        } else if (!*context) {
          // The head is in; answering on the next call, once the request is complete, keeps the
          // connection alive for the next request.
          static int headSeen;
          *context = &headSeen;
          return MHD_YES;
        } else if (*uploadSize != 0) {
          *uploadSize = 0;  // a GET with a body: read and ignored
          return MHD_YES;
        } else {
          a = exporter->respond(QByteArray(url),
                                QByteArray(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Accept")));
        }
        // MUST_COPY makes the daemon copy the body, so the Answer may go out of scope when the
        // handler returns.
        MHD_Response* response = MHD_create_response_from_buffer(static_cast<std::size_t>(a.body.size()), a.body.data(),
                                                                 MHD_RESPMEM_MUST_COPY);
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, a.type.constData());
        // A 405 answer names the allowed methods in an Allow header.
        if (a.status == MHD_HTTP_METHOD_NOT_ALLOWED) MHD_add_response_header(response, "Allow", "GET, HEAD");
        const MHD_Result queued = MHD_queue_response(connection, a.status, response);
        // Only this reference goes; the queued response stays with the connection.
        MHD_destroy_response(response);
        return queued;
      },
      this, MHD_OPTION_NOTIFY_CONNECTION,
      +[](void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
        auto* heads = static_cast<Heads*>(cls);
        std::lock_guard lock(heads->mutex);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
          const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
          // A new connection starts waiting for its head now; a descriptor of -1, when the daemon
          // reports none, keeps it out of every shutdown.
          heads->open[connection] = {info ? info->connect_fd : -1, steadyMs(), false};
          heads->makeRoom(connection);
        } else {
          // Any other notification is a close, so the entry goes.
          heads->open.erase(connection);
        }
      },
      heads_.get(), MHD_OPTION_NOTIFY_COMPLETED,
      +[](void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
        // The next request's head, on a kept connection, has its own time.
        auto* heads = static_cast<Heads*>(cls);
        std::lock_guard lock(heads->mutex);
        if (const auto it = heads->open.find(connection); it != heads->open.end()) {
          it->second.sinceMs = steadyMs();
          it->second.complete = false;
        }
      },
      heads_.get(), MHD_OPTION_LISTEN_SOCKET, listenFd_, MHD_OPTION_CONNECTION_LIMIT, limit,
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(settings_.timeoutSeconds),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(settings_.headLimitBytes), MHD_OPTION_END);
  // With errno unset, EINVAL is the reason printed.
  if (!daemon_) return fail(errno != 0 ? errno : EINVAL);
  connect(&headTimer_, &QTimer::timeout, this, [this] {
    // Runs every second. A connection that has waited longer than timeoutSeconds for a head is
    // shut down: with 10 s, one waiting since 11 s ago goes.
    const qint64 limit = steadyMs() - settings_.timeoutSeconds * 1000LL;
    std::lock_guard lock(heads_->mutex);
    for (const auto& [connection, head] : heads_->open) {
      // The daemon sees the end of the stream and closes the connection itself.
      if (!head.complete && head.sinceMs < limit && head.fd >= 0) ::shutdown(head.fd, SHUT_RDWR);
    }
  });
  headTimer_.start(1000);
  if (where.host.isEmpty()) {
    urls_ << u"http://0.0.0.0:%1/"_s.arg(port_);
    if (bound.ss_family == AF_INET6) urls_ << u"http://[::]:%1/"_s.arg(port_);
  } else {
    urls_ << (host.protocol() == QAbstractSocket::IPv6Protocol ? u"http://[%1]:%2/"_s : u"http://%1:%2/"_s)
                 .arg(where.host)
                 .arg(port_);
  }
  writeErr(CliText::tr("listening on %1").arg(urls_.join(CliText::tr(" and "))));
  return true;
}

// Runs on the daemon's thread; paths match exactly, and anything else is 404.
Exporter::Answer Exporter::respond(const QByteArray& path, const QByteArray& accept) {
  if (path == "/metrics") {
    // The Accept header picks the exposition format, and the Content-Type follows from it.
    const Exposition flavour = negotiate(accept);
    return {200, contentType(flavour), render(flavour)};
  }
  if (path == "/-/healthy") return {200, "text/plain", "Healthy.\n"};
  if (path == "/-/ready") {
    std::lock_guard lock(metricsMutex_);
    // Ready once every target has a result to show.
    if (metrics_.allRan()) return {200, "text/plain", "Ready.\n"};
    // The HTTP answers are the exporter's interface, the same whatever the locale it runs under.
    return {503, "text/plain",
            (u"Waiting for the first run of: "_s + metrics_.waiting().join(u", "_s) + u'\n').toUtf8()};
  }
  if (path == "/") {
    return {200, "text/html",
            "<html><head><title>quorvel-cli serve</title></head><body><h1>quorvel-cli serve</h1>"
            "<p><a href=\"/metrics\">Metrics</a></p></body></html>\n"};
  }
  return {404, "text/plain", "Not found.\n"};
}

QByteArray Exporter::render(Exposition flavour) {
  std::lock_guard lock(metricsMutex_);
  // The writer's drop count is copied in just before each render, so every scrape shows it as it
  // stands.
  metrics_.setOutputDropped(out_->dropped());
  return metrics_.render(flavour);
}

// Relies on apply() in the constructor having filled the schedule; the first due target arms the
// timer.
void Exporter::start() { armNext(); }

// Replaces the schedule's and the metrics' targets from config_; the schedule takes now() to place
// the targets in time.
void Exporter::apply() {
  std::vector<Schedule::Entry> entries;
  QStringList names;
  for (const TargetConfig& t : config_.targets) {
    entries.push_back({t.name, t.everyMs});
    names << t.name;
  }
  schedule_.setTargets(entries, now());
  std::lock_guard lock(metricsMutex_);
  metrics_.setTargets(names);
}

void Exporter::armNext() {
  if (running_ || stopping_) return;
  const auto due = schedule_.nextDue();
  if (!due) return;
  // At most one wait is armed, and none while a run is out, while stopping or with no targets. The
  // wait is clamped to 0..24 h: a target already due fires at once, and a far one is looked at
  // again within a day through runDue().
  timer_.start(static_cast<int>(std::clamp<qint64>(*due - now(), 0, 24 * 3600000)));
}

void Exporter::interruptRun() {
  if (!runnerContext_) return;
  // Queued to the runner thread, where the run lives. current_ holds the running MeasureRun only
  // while exec() runs, so an interrupt that lands between runs finds nothing to stop.
  QMetaObject::invokeMethod(
      runnerContext_,
      [current = current_] {
        if (auto* run = static_cast<MeasureRun*>(current->load())) run->interrupt();
      },
      Qt::QueuedConnection);
}

// Takes one due target, builds its request and queues measureLine to the runner thread. running_
// stays set until finished() clears it, which keeps further timer shots and armNext() idle in the
// meantime.
void Exporter::runDue() {
  if (running_ || stopping_) return;
  const auto name = schedule_.takeDue(now());
  if (!name) {
    armNext();
    return;
  }
  const auto found = std::find_if(config_.targets.begin(), config_.targets.end(),
                                  [&](const TargetConfig& t) { return t.name == *name; });
  // apply() fills the schedule only with names from config_.targets, so the search finds the
  // target.
  const TargetConfig& target = *found;
  LineRequest request;
  MeasureOptions& options = request.options;
  options.url1 = target.url1;
  // With one URL, url2 repeats url1.
  options.oneUrl = target.url2.isEmpty();
  options.url2 = options.oneUrl ? target.url1 : target.url2;
  options.pauseMs = static_cast<int>(target.pauseMs);
  options.rounds = target.rounds;
  // A maxBytes of zero or less takes the budget derived from the interval.
  options.maxBytes = target.maxBytes > 0 ? target.maxBytes : defaultMaxBytes(target.everyMs);
  options.connectTimeoutMs = 10000;
  options.logFile = config_.log;
  options.tellLogError = false;
  options.idleLatency = options.loadedLatency = true;
  request.uploadUrl = target.upload;
  timedOut_ = false;
  running_ = true;
  // Cleared for this run only; the deadline, stop() and the destructor set it.
  cut_->store(false);
  // Capped at 24 h so the conversion to int milliseconds holds.
  deadline_.start(static_cast<int>(std::min<qint64>(target.timeoutMs, 24 * 3600000)));
  const qint64 started = now();
  QPointer<Exporter> self(this);
  QMetaObject::invokeMethod(
      runnerContext_,
      [self, request, cut = cut_, current = current_, name = *name, started] {
        // Every measurement that measureLine asks for goes through here. It refuses to start once
        // cut is set, and it publishes the live MeasureRun in current only while exec() runs.
        const auto runOne = [&](const MeasureOptions& o) {
          MeasureReport r;
          if (cut->load()) {
            r.stop = MeasureReport::Stop::Interrupted;
            return r;
          }
          MeasureRun run(o);
          current->store(&run);
          r = run.exec();
          current->store(nullptr);
          return r;
        };
        auto report = std::make_shared<MeasureReport>(measureLine(request, runOne, [&] { return cut->load(); }));
        // Queued to the main thread; dropped with the exporter if it is gone.
        if (self) {
          QMetaObject::invokeMethod(
              self.data(), [self, name, started, report] { self->finished(name, started, report); },
              Qt::QueuedConnection);
        }
      },
      Qt::QueuedConnection);
}

// Runs on the main thread after each run. While stopping it only ends the event loop. Otherwise it
// writes one JSON line, prints a one-line message for any outcome other than accepted, updates the
// metrics, reports each new kind of log failure once and schedules the target's next run.
void Exporter::finished(const QString& name, qint64 started, std::shared_ptr<MeasureReport> shared) {
  deadline_.stop();
  running_ = false;
  if (stopping_) {
    // Cut short by SIGTERM: not a result of the line.
    QCoreApplication::exit(0);
    return;
  }
  const MeasureReport& report = *shared;
  // The worse direction names the outcome.
  MeasureReport downloads = report;
  downloads.uploadReport.reset();
  // The upload decides the outcome when it ran alone, or when leaving it out changes exitStatus;
  // in every other case the whole report does.
  const bool uploadWorse = report.uploadReport && (report.uploadOnly || exitStatus(report) != exitStatus(downloads));
  const MeasureReport& judged = uploadWorse ? *report.uploadReport : report;
  // A run cut by the deadline is "timeout", whatever its report says.
  const QString outcome = timedOut_ ? u"timeout"_s : resultName(judged);

  // The line is the report's own JSON form, with target added and outcome.result set to the
  // outcome chosen here.
  QJsonObject o = QJsonDocument::fromJson(formatMeasureReport(report, Format::Json)).object();
  o.insert(u"target"_s, name);
  QJsonObject result = o[u"outcome"_s].toObject();
  result.insert(u"result"_s, outcome);
  o.insert(u"outcome"_s, result);
  out_->post(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');

  if (outcome != u"accepted") {
    // A finished run explains itself in result.message; any other stop explains itself in error.
    const QString why = judged.stop == MeasureReport::Stop::Finished ? judged.result.message : judged.error;
    writeErr(escapedForLine(u"%1: %2%3"_s.arg(name, outcome, why.isEmpty() ? QString() : u": "_s + why.simplified())));
  }
  {
    std::lock_guard lock(metricsMutex_);
    metrics_.record(name, report, outcome);
    if (!report.logError.isEmpty()) metrics_.addLogWriteFailure();
  }
  if (!report.logError.isEmpty()) {
    // Each kind of failure once: a full disk fills stderr no faster than the log.
    const QString kind = report.logError + u'\n' + report.logReason;
    // insert().second is true only the first time a pair of error and reason is seen, so repeats
    // are counted in the metric but not printed.
    if (logFailuresTold_.insert(kind).second) {
      writeErr(escapedForLine(CliText::tr("cannot write the result log %1: %2 (counted in "
                                          "quorvel_log_writes_failed_total; told once)")
                                  .arg(config_.log, report.logReason.isEmpty() ? report.logError : report.logReason)));
    }
  }
  // The schedule gets the run's start and end and a random value in [-1, 1).
  schedule_.ran(name, started, now(), QRandomGenerator::global()->bounded(2.0) - 1.0);
  armNext();
}

// Calls after the first do nothing. With no run out, the loop ends at once; otherwise the run is
// cut and interrupted, and finished() ends the loop.
void Exporter::stop() {
  if (stopping_) return;
  stopping_ = true;
  timer_.stop();
  writeErr(CliText::tr("stopping"));
  if (!running_) {
    QCoreApplication::exit(0);
    return;
  }
  cut_->store(true);
  interruptRun();
  // finished() ends the loop once the run gives up; a runner stuck in a system call does not.
  QTimer::singleShot(kStopGraceMs, this, [] { endNow(); });
}

void Exporter::onSignal(int number) {
  // SIGHUP reads the configuration again; SIGTERM and SIGINT both stop.
  if (number == SIGHUP) {
    reload();
    return;
  }
  stop();
}

// Reads the file again, and the --log from the command line, when given, wins over the file's log.
// A failed read or an unwritable new log leaves config_ as it was and records a failed reload; a
// good one is applied and the timer armed from the new schedule.
void Exporter::reload() {
  if (configFile_.isEmpty()) {
    writeErr(CliText::tr("SIGHUP: no configuration file to read again"));
    return;
  }
  ConfigResult read = readServeConfig(configFile_);
  if (read.config && !settings_.logOption.isEmpty()) read.config->log = settings_.logOption;
  // A new log is checked as the first one was at start.
  if (read.config && !read.config->log.isEmpty() && read.config->log != config_.log && !logWritable(read.config->log)) {
    read = {std::nullopt, errorText(fileOpenError(read.config->log).message())};
  }
  if (!read.config) {
    writeErr(escapedForLine(CliText::tr("keeping the configuration in use: ") + read.error));
    std::lock_guard lock(metricsMutex_);
    metrics_.setReload(false, QDateTime::currentMSecsSinceEpoch());
    return;
  }
  config_ = *read.config;
  apply();
  {
    std::lock_guard lock(metricsMutex_);
    metrics_.setReload(true, QDateTime::currentMSecsSinceEpoch());
  }
  writeErr(CliText::tr("configuration read again: %1 target(s)").arg(config_.targets.size()));
  // The pending shot is dropped so the wait follows the new schedule. During a run, armNext() does
  // nothing and finished() arms the timer later.
  timer_.stop();
  armNext();
}

}  // namespace qv::cli
