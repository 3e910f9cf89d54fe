#include "net/endpoint.h"

#include "platform/url.h"

namespace qv {

// The downloads' URL rules, so that a URL reaches the same server whichever part of a run uses it.
// TLS is the caller's to allow or refuse.
Endpoint endpointOf(const QString& typed) { return endpointOf(parseUrl(typed, true)); }

Endpoint endpointOf(const ParsedUrl& url) {
  return Endpoint{url.secure,      url.host, url.port,     url.hostHeader,
                  url.requestPath, url.user, url.password, url.hasUserInfo};
}

}  // namespace qv
