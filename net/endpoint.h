#pragma once
// Where a transfer connects to, read from the URL a user typed by the downloads' own rules
// (platform/url.h).
#include <QByteArray>
#include <QString>

namespace qv {

struct ParsedUrl;

struct Endpoint {
  bool secure = false;     // https
  QString host;            // as given to the socket (no brackets around an IPv6 literal)
  quint16 port = 80;       // the scheme's port unless the URL names one
  QByteArray hostHeader;   // host[:port] as the Host header carries it
  QByteArray requestPath;  // origin-form request target: path and query, "/" at least
  // From "user:password@" before the host, percent-decoded (UTF-8).
  QString user;
  QString password;
  bool hasUserInfo = false;
};

// http and https URLs; one without a scheme is http. Throws PlatformError as parseUrl() does: "Empty
// URL", "Unsupported URL scheme", "Null Remote Address" (no host), "Invalid URL port".
Endpoint endpointOf(const QString& url);
Endpoint endpointOf(const ParsedUrl& url);

}  // namespace qv
