/*
 * Turns a typed URL into the host, port, Host header and request path that a request needs,
 * parsing it with QUrl in strict mode. A URL without "://" is read as http. The scheme, validity,
 * host and port are checked in that order, and each failure throws its own PlatformError.
 */
#include "platform/endpoint.h"

#include <QUrl>

#include "platform/errors.h"

namespace qv {

Endpoint endpointOf(const QString& typed) {
  const QString trimmed = typed.trimmed();
  if (trimmed.isEmpty()) throw PlatformError(QStringLiteral("Empty URL"));
  const QUrl url(trimmed.contains(u"://") ? trimmed : QStringLiteral("http://") + trimmed, QUrl::StrictMode);
  Endpoint e;
  const QString scheme = url.scheme().toLower();
  if (scheme == u"https") {
    e.secure = true;
  } else if (scheme != u"http") {
    throw PlatformError(QStringLiteral("Unsupported URL scheme"));
  }
  if (!url.isValid()) throw PlatformError(QStringLiteral("Invalid URL"));
  if (url.host().isEmpty()) throw PlatformError(QStringLiteral("Null Remote Address"));
  // port() gives -1 when no port is written, so only an explicit ":0" is refused here.
  if (url.port() == 0) throw PlatformError(QStringLiteral("Invalid URL port"));
  e.host = url.host(QUrl::FullyEncoded);
  e.port = static_cast<quint16>(url.port(e.secure ? 443 : 80));
  const QByteArray host = e.host.toLatin1();
  // An IPv6 host contains ':' and is bracketed in the header, so host ::1 on port 8080 gives
  // "[::1]:8080".
  e.hostHeader = e.host.contains(u':') ? '[' + host + ']' : host;
  if (e.port != (e.secure ? 443 : 80)) e.hostHeader += ':' + QByteArray::number(e.port);
  // The query is kept and the fragment dropped; an empty path becomes "/" on the next line.
  e.requestPath = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
  if (!e.requestPath.startsWith('/')) e.requestPath.prepend('/');
  return e;
}

}  // namespace qv
