#include "exporter/httpfront.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <microhttpd.h>
#include <mutex>
#include <netinet/in.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv::cli {
namespace {

qint64 steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One request, from its request line on: the daemon unescapes the path in place and hands it on as
// a C string, so "/metrics%00.txt" and "/metrics\0x" would both arrive as "/metrics".
struct Request {
  bool headSeen = false;
  bool escapedNul = false;  // "%00" before the query
  const char* target = nullptr;
  std::size_t targetLength = 0;  // up to the first NUL

  explicit Request(const char* uri) : target(uri), targetLength(uri ? std::strlen(uri) : 0) {
    const std::string_view raw(uri ? uri : "", targetLength);
    const std::string_view path = raw.substr(0, raw.find('?'));
    escapedNul = path.find("%00") != std::string_view::npos;
  }
  // A raw NUL in the request line: libmicrohttpd 0.9 cuts the target there, and puts the version
  // right after the target's end in the same line, where the NUL it wrote stands. Later versions
  // refuse such a line themselves.
  bool rawNul(const char* version) const {
#if MHD_VERSION < 0x00097600
    return target && version && version > target && version != target + targetLength + 1 &&
           static_cast<std::size_t>(version - target) < (std::size_t{1} << 20);
#else
    (void)version;
    return false;
#endif
  }
};

}  // namespace

struct HttpFront::Heads {
  struct Head {
    int fd = -1;
    qint64 sinceMs = 0;
    bool complete = false;  // in the handler: the head is in
  };
  std::mutex mutex;
  std::map<MHD_Connection*, Head> open;
  std::size_t limit = 0;
  // Near the bound, the connection that has waited longest without a request head makes room
  // for the new one: idle connections cannot lock scrapers out until they time out.
  void makeRoom(MHD_Connection* arrived) {
    if (open.size() + 1 < limit) return;
    const Head* oldest = nullptr;
    for (const auto& [connection, head] : open) {
      if (connection != arrived && !head.complete && head.fd >= 0 && (!oldest || head.sinceMs < oldest->sinceMs))
        oldest = &head;
    }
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

HttpFront::HttpFront(Responder responder, Limits limits)
    : responder_(std::move(responder)), limits_(limits), heads_(std::make_unique<Heads>()) {}

HttpFront::~HttpFront() {
  // The daemon closes the listening socket it was given.
  if (daemon_) {
    MHD_stop_daemon(daemon_);
  } else if (listenFd_ >= 0) {
    ::close(listenFd_);
  }
}

bool HttpFront::listen(const ListenAddress& where, QString* error) {
  sockaddr_storage address{};
  socklen_t length = 0;
  int family = AF_INET6;
  const auto fail = [&](int number) {
    *error = QString::fromLocal8Bit(std::strerror(number));
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    return false;
  };
  const QHostAddress host(where.host);
  if (where.host.isEmpty()) {
    // Every address: IPv6 with IPv4 mapped where the system has IPv6, else IPv4 alone.
    listenFd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ >= 0) {
      const int off = 0;
      ::setsockopt(listenFd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_any;
      in6->sin6_port = htons(where.port);
      length = sizeof(sockaddr_in6);
    } else {
      family = AF_INET;
    }
  } else {
    family = host.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET;
  }
  if (listenFd_ < 0) {
    listenFd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) return fail(errno);
    if (family == AF_INET6) {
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
  const int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0) return fail(errno);
  if (::listen(listenFd_, 128) != 0) return fail(errno);
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

  unsigned limit = static_cast<unsigned>(limits_.connectionLimit);
  if (limit == 0) {
    // Room under the descriptor limit for the runs, the log and the program's own: connections
    // past the bound are closed at once instead of starving everything else of descriptors.
    rlimit r{};
    const rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &r) == 0 ? r.rlim_cur : 1024;
    limit = static_cast<unsigned>(std::clamp<rlim_t>(soft > 64 ? soft - 64 : 8, 8, 1000));
  }
  heads_->limit = limit;
  daemon_ = MHD_start_daemon(
      MHD_USE_AUTO_INTERNAL_THREAD, 0, nullptr, nullptr,
      [](void* self, MHD_Connection* connection, const char* url, const char* method, const char* version, const char*,
         std::size_t* uploadSize, void** context) -> MHD_Result {
        auto* front = static_cast<HttpFront*>(self);
        // Made by the URI log callback for every request line.
        auto* request = static_cast<Request*>(*context);
        if (!request) return MHD_NO;
        if (!request->headSeen) {
          std::lock_guard lock(front->heads_->mutex);
          if (const auto it = front->heads_->open.find(connection); it != front->heads_->open.end())
            it->second.complete = true;
        }
        HttpAnswer a;
        const QByteArray verb(method);
        if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD) {
          // Answered on the head: a body (of a POST, say) is never read, and the connection closes.
          a = {MHD_HTTP_METHOD_NOT_ALLOWED, "text/plain", "Only GET and HEAD.\n"};
        } else if (!request->headSeen) {
          // The head is in; answering on the next call, once the request is complete, keeps the
          // connection alive for the next request.
          request->headSeen = true;
          return MHD_YES;
        } else if (*uploadSize != 0) {
          *uploadSize = 0;  // a GET with a body: read and ignored
          return MHD_YES;
        } else if (std::strcmp(version, MHD_HTTP_VERSION_1_1) == 0 &&
                   !MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST)) {
          a = {MHD_HTTP_BAD_REQUEST, "text/plain", "An HTTP/1.1 request needs a Host header.\n"};
        } else if (request->escapedNul || request->rawNul(version)) {
          // Never the file the text before the NUL names.
          a = {MHD_HTTP_NOT_FOUND, "text/plain", "Not found.\n"};
        } else {
          a = front->responder_(QByteArray(url),
                                QByteArray(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Accept")));
        }
        MHD_Response* response = MHD_create_response_from_buffer(static_cast<std::size_t>(a.body.size()), a.body.data(),
                                                                 MHD_RESPMEM_MUST_COPY);
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, a.type.constData());
        if (a.status == MHD_HTTP_METHOD_NOT_ALLOWED) MHD_add_response_header(response, "Allow", "GET, HEAD");
        const MHD_Result queued = MHD_queue_response(connection, a.status, response);
        MHD_destroy_response(response);
        return queued;
      },
      this, MHD_OPTION_NOTIFY_CONNECTION,
      +[](void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
        auto* heads = static_cast<Heads*>(cls);
        std::lock_guard lock(heads->mutex);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
          const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
          heads->open[connection] = {info ? info->connect_fd : -1, steadyMs(), false};
          heads->makeRoom(connection);
        } else {
          heads->open.erase(connection);
        }
      },
      heads_.get(), MHD_OPTION_URI_LOG_CALLBACK,
      +[](void*, const char* uri, MHD_Connection*) -> void* { return new Request(uri); }, nullptr,
      MHD_OPTION_NOTIFY_COMPLETED,
      +[](void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
        delete static_cast<Request*>(*context);
        *context = nullptr;
        // The next request's head, on a kept connection, has its own time.
        auto* heads = static_cast<Heads*>(cls);
        std::lock_guard lock(heads->mutex);
        if (const auto it = heads->open.find(connection); it != heads->open.end()) {
          it->second.sinceMs = steadyMs();
          it->second.complete = false;
        }
      },
      heads_.get(), MHD_OPTION_LISTEN_SOCKET, listenFd_, MHD_OPTION_CONNECTION_LIMIT, limit,
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(limits_.timeoutSeconds), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      static_cast<std::size_t>(limits_.headLimitBytes), MHD_OPTION_END);
  if (!daemon_) return fail(errno != 0 ? errno : EINVAL);
  connect(&headTimer_, &QTimer::timeout, this, [this] {
    const qint64 limit = steadyMs() - limits_.timeoutSeconds * 1000LL;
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
  return true;
}

}  // namespace qv::cli
