#pragma once
// URLs as the HTTP client reads them: pure functions over text, so they can be tested and fuzzed
// on their own. The grammar is the client's, not a general URL parser's: an optional
// "http://" or "https://", an authority up to the first "/", "?" or "#", and the rest as the
// request target (without its fragment). A URL without "://" is read as host[:port][/path].
#include <QByteArray>
#include <QString>

namespace qv {

struct ParsedUrl {
  bool secure = false;
  QString host;  // as given to the socket (an IPv6 literal without its brackets)
  quint16 port = 80;
  QByteArray hostHeader;   // host[:port] as sent
  QByteArray requestPath;  // origin-form request target
  // From "user:password@" before the host, percent-decoded (UTF-8); empty when not given.
  QString user;
  QString password;
  bool hasUserInfo = false;  // an "@" in the authority, even with an empty user
};

// Throws PlatformError: "Empty URL", "HTTP Secure Socket is not supported" (https without TLS
// allowed), "Unsupported URL scheme", "Null Remote Address" (no host), "Invalid URL port".
ParsedUrl parseUrl(const QString& url, bool tlsAllowed);

// The URL with its password removed ("http://u:secret@h/x" -> "http://u@h/x"), read as parseUrl()
// reads it, so that what would be sent as a password is what goes. Without a password the URL
// comes back unchanged, byte for byte. A bare authority ("u:secret@h:8080") is redacted too, and so
// is a password with an unescaped "/" ("http://u:pa/ss@h/"), which ends the authority early: such
// a URL is refused for its port, and its error must not show the password either.
QString redactUrl(const QString& url);

// The URL with `user` and `password` as its user info (percent-escaped), in place of any it had:
// credentials read from elsewhere go the way a URL's own go, and are redacted as they are.
QString withUserInfo(const QString& url, const QString& user, const QString& password);

// The URL a redirect's Location (as the server sent it) points to from `base`: absolute
// ("https://h/x"), scheme-relative ("//h/x"), absolute-path ("/x") and relative ("x", "../x",
// "?q") references. Relative ones keep the base's authority, credentials included. Bytes outside
// printable ASCII are percent-escaped, so the request carries what the server sent.
QString resolveLocation(const QString& base, const QByteArray& location);

// `to` with the credentials of `from` when `to` has none of its own and names the same host and
// port: credentials go only where the URL that carried them pointed. Otherwise `to` unchanged.
QString carryCredentials(const QString& from, const QString& to);

}  // namespace qv
