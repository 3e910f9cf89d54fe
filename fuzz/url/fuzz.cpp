// URLs people paste and Locations hostile servers send: parsing must not crash, redaction must
// remove exactly the password parsing would read, and a relative Location must never move the
// request to another host. The input is a URL (UTF-8) up to the first newline, then a Location.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/errors.h"
#include "platform/url.h"

namespace {

struct Outcome {
  std::optional<qv::ParsedUrl> url;
  QString error;
};

Outcome parse(const QString& url) {
  Outcome o;
  try {
    o.url = qv::parseUrl(url, true);
  } catch (const qv::PlatformError& e) {
    o.error = e.message();
  }
  return o;
}

bool sameTarget(const qv::ParsedUrl& a, const qv::ParsedUrl& b) {
  return a.secure == b.secure && a.host == b.host && a.port == b.port && a.hostHeader == b.hostHeader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const qsizetype newline = bytes.indexOf('\n');
  const QString url = QString::fromUtf8(newline >= 0 ? bytes.first(newline) : bytes);
  const QByteArray location = newline >= 0 ? bytes.sliced(newline + 1).toByteArray() : QByteArray();

  const Outcome given = parse(url);
  if (given.url) {
    const QByteArray& path = given.url->requestPath;
    if (!path.startsWith('/') || given.url->hostHeader.isEmpty()) std::abort();
    for (char c : path) {
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) std::abort();
    }
  }

  // Redaction: idempotent, the same request but for the password, nothing changed without one.
  const QString redacted = qv::redactUrl(url);
  if (qv::redactUrl(redacted) != redacted) std::abort();
  const Outcome shown = parse(redacted);
  if (shown.error != given.error || shown.url.has_value() != given.url.has_value()) std::abort();
  if (given.url) {
    if (!sameTarget(*given.url, *shown.url) || given.url->requestPath != shown.url->requestPath) std::abort();
    if (given.url->user != shown.url->user || !shown.url->password.isEmpty()) std::abort();
    if (given.url->password.isEmpty() && redacted != url) std::abort();
  }

  // A Location without a scheme or an authority of its own stays on the base's host and port.
  const QString resolved = qv::resolveLocation(url, location);
  const QByteArray ref = location.trimmed();
  qsizetype i = 0;
  while (i < ref.size() &&
         (std::isalnum(static_cast<unsigned char>(ref[i])) || ref[i] == '+' || ref[i] == '-' || ref[i] == '.')) {
    ++i;
  }
  const bool hasScheme = i > 0 && i < ref.size() && ref[i] == ':' && std::isalpha(static_cast<unsigned char>(ref[0]));
  if (given.url && !hasScheme && !ref.startsWith("//")) {
    const Outcome next = parse(resolved);
    if (!next.url || !sameTarget(*given.url, *next.url)) std::abort();
    if (next.url->user != given.url->user || next.url->password != given.url->password) std::abort();
  }

  // Credentials travel only to the host and port they came with.
  const QString carried = qv::carryCredentials(url, resolved);
  if (carried != resolved) {
    const Outcome to = parse(carried);
    if (!given.url || !to.url || to.url->port != given.url->port ||
        to.url->host.compare(given.url->host, Qt::CaseInsensitive) != 0) {
      std::abort();
    }
  }
  return 0;
}
