/*
 * Turns a typed URL into the pieces an HTTP request needs and rewrites URLs around their user
 * info. splitUrl() finds the scheme, the authority and the last "@" by index, so parseUrl(),
 * redactUrl(), withUserInfo() and carryCredentials() all cut at the same places. parseUrl() checks
 * scheme, host and port, and builds the Host header and request target in code page 932.
 * resolveLocation() resolves a redirect's Location against the URL it came from, and
 * carryCredentials() moves user info onto a redirect target with the same host and port.
 */
#include "platform/url.h"

#include <QStringView>
#include <QUrl>

#include <algorithm>

#include "platform/errors.h"
#include "platform/percent.h"
#include "platform/sjis.h"

namespace qv {

namespace {

// Where the pieces of a URL are, as indexes into the text given (blanks around it included), so
// that redaction can cut exactly what parsing would read.
struct UrlParts {
  qsizetype begin = 0;  // the URL without the blanks around it
  qsizetype end = 0;
  qsizetype schemeEnd = -1;  // where "://" starts; -1 without a scheme
  // Just after "://", or at begin when there is no scheme.
  qsizetype authorityBegin = 0;
  // The first "/", "?" or "#" after authorityBegin, or end when there is none.
  qsizetype authorityEnd = 0;
  qsizetype at = -1;  // the "@" that ends the user info; -1 without one
};

UrlParts splitUrl(QStringView url) {
  UrlParts p;
  p.end = url.size();
  while (p.begin < p.end && url[p.begin].isSpace()) ++p.begin;
  while (p.end > p.begin && url[p.end - 1].isSpace()) --p.end;
  const QStringView rest = url.sliced(p.begin, p.end - p.begin);
  if (const qsizetype s = rest.indexOf(u"://"); s >= 0) p.schemeEnd = p.begin + s;
  p.authorityBegin = p.schemeEnd >= 0 ? p.schemeEnd + 3 : p.begin;
  p.authorityEnd = p.end;
  for (qsizetype i = p.authorityBegin; i < p.end; ++i) {
    const QChar c = url[i];
    if (c == u'/' || c == u'?' || c == u'#') {
      p.authorityEnd = i;
      break;
    }
  }
  // The last "@": a password may hold one unescaped, a host never does.
  for (qsizetype i = p.authorityEnd - 1; i >= p.authorityBegin; --i) {
    if (url[i] == u'@') {
      p.at = i;
      break;
    }
  }
  return p;
}

// The %XX escapes are read as UTF-8 bytes, so "%C3%A9" becomes "é". Bytes that do not form valid
// UTF-8 become replacement characters.
QString percentDecoded(QStringView text) { return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8())); }

// Bytes of the typed URL go out as they are (code page 932), except those that would break
// the request line or inject a header. A character code page 932 lacks goes as escaped UTF-8: a
// "?" in its place would turn the rest of the path into a query.
QByteArray requestTargetBytes(QStringView path) {
  QByteArray out;
  for (char c : sjis::encodeUrl(path)) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) {
      appendPercentEscape(out, b);
    } else {
      out += c;
    }
  }
  return out;
}

// "scheme:" at the start (RFC 3986: a letter, then letters, digits, "+", "-", ".").
bool startsWithScheme(QStringView ref) {
  // The code-point test excludes letters outside ASCII, which QChar::isLetter would accept.
  if (ref.isEmpty() || !ref[0].isLetter() || ref[0].unicode() > 0x7F) return false;
  for (qsizetype i = 1; i < ref.size(); ++i) {
    const char16_t c = ref[i].unicode();
    if (c == u':') return true;
    const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                         c == u'+' || c == u'-' || c == u'.';
    if (!allowed) return false;
  }
  return false;
}

// RFC 3986 5.2.4, in one pass: a Location is at most a head long, and a path of many "/./" must
// not cost its square.
QString removeDotSegments(QStringView in) {
  QString out;
  // Drops the last "/segment" along with its slash. When out has no "/", lastIndexOf gives -1,
  // which is clamped to 0, so out becomes empty.
  const auto popSegment = [&out] { out.truncate(std::max<qsizetype>(0, out.lastIndexOf(u'/'))); };
  // Static because `in` is a view: after `in = kSlash` it still points at this string, which has
  // to outlive the loop.
  static const QString kSlash = QStringLiteral("/");
  while (!in.isEmpty()) {
    if (in.startsWith(u"../")) {
      in = in.sliced(3);
    } else if (in.startsWith(u"./")) {
      in = in.sliced(2);
    } else if (in.startsWith(u"/./")) {
      in = in.sliced(2);
    } else if (in == u"/.") {
      in = kSlash;
    } else if (in.startsWith(u"/../")) {
      in = in.sliced(3);
      popSegment();
    } else if (in == u"/..") {
      in = kSlash;
      popSegment();
    } else if (in == u"." || in == u"..") {
      in = {};
    } else {
      // The search starts at 1 so that a leading "/" stays part of the segment it opens.
      qsizetype next = in.indexOf(u'/', 1);
      if (next < 0) next = in.size();
      out += in.first(next);
      in = in.sliced(next);
    }
  }
  return out.isEmpty() ? kSlash : out;
}

}  // namespace

// Throws PlatformError with EmptyUrl for blanks only, TlsUnsupported for https when tlsAllowed is
// false, UnsupportedScheme for any scheme other than http or https (compared case-insensitively),
// NullRemoteAddress for an empty host or an unclosed "[", and InvalidPort.
ParsedUrl parseUrl(const QString& url, bool tlsAllowed) {
  const UrlParts parts = splitUrl(url);
  if (parts.begin == parts.end) throw PlatformError(TextCode::EmptyUrl);
  const QStringView whole(url);
  ParsedUrl t;
  if (parts.schemeEnd >= 0) {
    const QStringView scheme = whole.sliced(parts.begin, parts.schemeEnd - parts.begin);
    if (scheme.compare(u"https", Qt::CaseInsensitive) == 0) {
      if (!tlsAllowed) throw PlatformError(TextCode::TlsUnsupported);
      t.secure = true;
      t.port = 443;
    } else if (scheme.compare(u"http", Qt::CaseInsensitive) != 0) {
      throw PlatformError(TextCode::UnsupportedScheme);
    }
  }
  QStringView authority = whole.sliced(parts.authorityBegin, parts.authorityEnd - parts.authorityBegin);
  QStringView path = whole.sliced(parts.authorityEnd, parts.end - parts.authorityEnd);
  // The fragment is never sent; a query stays in path.
  if (const qsizetype hash = path.indexOf(u'#'); hash >= 0) path = path.first(hash);
  // User info splits at its first ":", so a password may hold ":". User and password are each
  // percent-decoded.
  if (parts.at >= 0) {
    const QStringView userInfo = whole.sliced(parts.authorityBegin, parts.at - parts.authorityBegin);
    t.hasUserInfo = true;
    const qsizetype colon = userInfo.indexOf(u':');
    t.user = percentDecoded(colon < 0 ? userInfo : userInfo.first(colon));
    if (colon >= 0) t.password = percentDecoded(userInfo.sliced(colon + 1));
    authority = whole.sliced(parts.at + 1, parts.authorityEnd - parts.at - 1);
  }

  QStringView host = authority;
  QStringView port;
  // The brackets are stripped from host but kept in the Host header. After "]", only a ":"
  // followed by a port is read; anything else there is ignored.
  if (authority.startsWith(u'[')) {  // IPv6 literal
    const qsizetype close = authority.indexOf(u']');
    if (close < 0) throw PlatformError(TextCode::NullRemoteAddress);
    host = authority.sliced(1, close - 1);
    QStringView after = authority.sliced(close + 1);
    if (after.startsWith(u':')) port = after.sliced(1);
  } else if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0) {
    host = authority.first(colon);
    port = authority.sliced(colon + 1);
  }
  if (host.isEmpty()) throw PlatformError(TextCode::NullRemoteAddress);
  t.host = host.toString();
  if (!port.isEmpty()) {
    bool ok = false;
    const uint value = port.toUInt(&ok);
    // The digit test rejects forms that toUInt() might accept, such as a sign or surrounding
    // blanks. A port of 0 or above 65535 is refused as well.
    if (!ok || value == 0 || value > 65535 ||
        !std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); })) {
      throw PlatformError(TextCode::InvalidPort);
    }
    t.port = static_cast<quint16>(value);
  }
  t.hostHeader = sjis::encode(authority.startsWith(u'[') ? authority.first(authority.indexOf(u']') + 1) : host);
  if (t.port != (t.secure ? 443 : 80)) t.hostHeader += ':' + QByteArray::number(t.port);
  t.requestPath = requestTargetBytes(path);
  if (!t.requestPath.startsWith('/')) t.requestPath.prepend('/');
  return t;
}

QString redactUrl(const QString& url) {
  const UrlParts parts = splitUrl(url);
  qsizetype at = parts.at;
  if (at < 0 && !QStringView(url).sliced(parts.authorityBegin).startsWith(u'[')) {
    // No "@" in the authority, but a colon followed by what no port is, and an "@" further on.
    const qsizetype colon = url.indexOf(u':', parts.authorityBegin);
    if (colon >= 0 && colon < parts.authorityEnd) {
      const QStringView port = QStringView(url).sliced(colon + 1, parts.authorityEnd - colon - 1);
      const bool portLike = std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); });
      const qsizetype later = QStringView(url).first(parts.end).lastIndexOf(u'@');
      if (!portLike && later > parts.authorityEnd) at = later;
    }
  }
  if (at < 0) return url;
  const qsizetype colon = QStringView(url).first(at).indexOf(u':', parts.authorityBegin);
  // With no colon, or an empty password, the URL is returned unchanged.
  if (colon < 0 || colon + 1 == at) return url;
  return url.first(colon) + url.sliced(at);
}

// Replaces any existing user info, or inserts it after "://". Both parts are percent-encoded, so a
// ":", "@" or "/" inside them cannot split the URL; password "p@ss" goes in as "p%40ss". An empty
// password still leaves "user:@".
QString withUserInfo(const QString& url, const QString& user, const QString& password) {
  const UrlParts parts = splitUrl(url);
  const QString info = QString::fromLatin1(QUrl::toPercentEncoding(user)) + u':' +
                       QString::fromLatin1(QUrl::toPercentEncoding(password)) + u'@';
  const qsizetype rest = parts.at >= 0 ? parts.at + 1 : parts.authorityBegin;
  return url.first(parts.authorityBegin) + info + url.sliced(rest);
}

QString resolveLocation(const QString& base, const QByteArray& location) {
  QString ref;
  for (const char c : location.trimmed()) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F) {
      QByteArray escaped;
      appendPercentEscape(escaped, b);
      ref += QLatin1StringView(escaped);
    } else {
      ref += QLatin1Char(c);
    }
  }
  if (startsWithScheme(ref)) return ref;

  const UrlParts parts = splitUrl(base);
  const QStringView whole(base);
  // A base without a scheme resolves as http.
  const QString scheme = parts.schemeEnd >= 0 ? whole.sliced(parts.begin, parts.schemeEnd - parts.begin).toString()
                                              : QStringLiteral("http");
  if (ref.startsWith(u"//")) return scheme + u':' + ref;
  QString out = scheme + QStringLiteral("://");
  out += whole.sliced(parts.authorityBegin, parts.authorityEnd - parts.authorityBegin);
  QStringView tail = whole.sliced(parts.authorityEnd, parts.end - parts.authorityEnd);
  if (const qsizetype hash = tail.indexOf(u'#'); hash >= 0) tail = tail.first(hash);
  const qsizetype question = tail.indexOf(u'?');
  const QStringView basePath = question >= 0 ? tail.first(question) : tail;
  const QStringView baseQuery = question >= 0 ? tail.sliced(question) : QStringView();
  const QString path = basePath.isEmpty() ? QStringLiteral("/") : basePath.toString();

  // The base's fragment is dropped. An empty ref, or one that is only a fragment, gives the base
  // path and query; a ref's own "#…" is not kept in that case.
  if (ref.isEmpty() || ref.startsWith(u'#')) return out + path + baseQuery.toString();
  if (ref.startsWith(u'?')) return out + path + ref;
  qsizetype suffixAt = ref.size();
  for (QChar stop : {u'?', u'#'}) {
    const qsizetype at = ref.indexOf(stop);
    if (at >= 0) suffixAt = std::min(suffixAt, at);
  }
  const QStringView refPath = QStringView(ref).first(suffixAt);
  if (refPath.startsWith(u'/')) {
    out += removeDotSegments(refPath);
  } else {
    // The ref is appended to the base path's directory, everything up to and including its last
    // "/", before the dot segments are removed.
    out += removeDotSegments(QString(path.first(path.lastIndexOf(u'/') + 1) + refPath.toString()));
  }
  return out + ref.sliced(suffixAt);
}

QString carryCredentials(const QString& from, const QString& to) {
  const UrlParts source = splitUrl(from);
  if (source.at < 0) return to;
  try {
    const ParsedUrl a = parseUrl(from, true);
    const ParsedUrl b = parseUrl(to, true);
    if (b.hasUserInfo || a.port != b.port || a.host.compare(b.host, Qt::CaseInsensitive) != 0) return to;
  } catch (const PlatformError&) {
    return to;
  }
  const UrlParts target = splitUrl(to);
  return to.first(target.authorityBegin) + from.sliced(source.authorityBegin, source.at + 1 - source.authorityBegin) +
         to.sliced(target.authorityBegin);
}

}  // namespace qv
