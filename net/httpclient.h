#pragma once
// HTTP/1.0 GET client of the measurement run. Get() is synchronous but runs a nested event loop,
// so the connect and success events, timers and the user's commands all run inside the call.
// Every failed transfer raises PlatformError out of Get(); an exception thrown by an event
// handler ends the transfer and leaves Get() the same way.
//
// Messages of failed transfers:
//   "Empty URL", "HTTP Secure Socket is not supported", "Already connected" (a Get() from inside
//   a running one, before its success event), "Null Remote Address" (name lookup failed),
//   "Connection Failed" (refused or unreachable);
//   Cancel() by phase: "Host Lookup Canceled", "Connection Canceled", "Socket send aborted"
//   (also when called from onConnect), "Socket readln aborted" (status or header lines),
//   "Socket capture aborted" (body);
//   "10054:Connection reset by peer": the connection ended before the response head did. The
//   socket layer reports a reset and a plain close alike, so both end up here
//   (closedWithoutResponse() tells when not a byte had come);
//   the server's status line (e.g. "HTTP/1.0 404 Not Found") for a status of 300 and above:
//   redirects are not followed unless the rules say so (a redirect without Location always ends
//   here);
//   "Response header too large" (no end within 64 KiB), "Invalid Content-Length" (not plain
//   decimal digits, over 2147483647 (2^62 with wide lengths), or two different values);
//   "Transfer incomplete: N of M bytes received": the connection ended inside a declared body;
//   "Invalid URL port" (port not 1..65535), "Unsupported URL scheme";
//   with https allowed: "Certificate error: " and the TLS layer's texts (never ignored),
//   "TLS handshake failed: " and its reason;
//   any other socket error: the socket layer's own English text;
//   with limits set (setTimeouts()): "Connection timed out after N s" (TLS handshake included),
//   "Download timed out after N s".
// The body is counted and dropped as it arrives; memory does not grow with the file size.
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "net/transfer.h"

namespace qv {

struct ParsedUrl;

class HttpClient : public BlockingTransfer {
  Q_OBJECT
 public:
  explicit HttpClient(QObject* parent = nullptr);
  ~HttpClient() override;

  // Cancel() makes a waiting Get() end with an error, Abandon() return quietly (BlockingTransfer).
  // The window measures over plain http only; with TLS allowed (setTlsAllowed()) the connect event
  // comes after the TLS handshake. wireBytes() counts redirects too.
  void Get(const QString& url);
  // The last Get() failed because the server closed the connection before sending a byte.
  bool closedWithoutResponse() const;
  // Declared Content-Length of the last response, 0 when it had none (at most 2147483647).
  std::int32_t bytesTotal() const;
  // The same without the window's limit; where the response declared no length, the bytes counted
  // once its body has ended (a close, the last chunk).
  std::int64_t bytesTotal64() const;
  // Body bytes of the last response that actually arrived (diagnostics and tests).
  std::int64_t bytesReceived() const;

  // With a length (>= 1), the request asks for bytes 0 to length - 1 (a Range header); 0 asks for
  // the whole file, as the window always does. A 206 must carry exactly that range, or end where
  // the file ends; any other range fails the transfer ("Range reply does not match ..."). A 200
  // means the server ignores ranges: the first `length` bytes of its body count, and the
  // connection is closed there. bytesTotal() is then the bytes that count.
  void setByteRange(std::int64_t length);
  // Keep every body arrival of the next transfers (time and bytes so far) in facts().timeline.
  void setRecordTimeline(bool record);

  // The window's HTTP is the defaults; the command line turns every rule on.
  struct Rules {
    // A reply must start with an HTTP status line with a readable code. Without the rule a reply
    // that is not HTTP is all body.
    bool requireStatusLine = false;
    // 301, 302, 303, 307 and 308 with a Location are followed, each on a new connection with a
    // GET and the same Range, at most this many in one Get(); never from https to http.
    // Credentials go only to the host and port of the URL that carried them.
    // onConnect fires for every connection, so the last one is that of the reply whose body
    // counts: a caller that times from connect to success times the final transfer only.
    int maxRedirects = 0;
    // Transfer-Encoding: chunked bodies are decoded: the data counts (and is range-limited),
    // chunk heads and trailers do not. Without it every byte after the head counts.
    bool decodeChunked = false;
    // user:password@ in the URL goes out as Basic authentication (percent-decoded, UTF-8).
    bool sendCredentials = false;
    // Content-Length and byte counts up to 2^62 instead of 2147483647.
    bool wideLengths = false;
  };
  void setRules(const Rules& rules);

  // What the last transfer showed besides its body, for a caller that judges the line.
  // After a redirect they tell of the final request alone; times still count from the start
  // of Get().
  struct Facts {
    QHostAddress peer;                // the server's address, once connected
    std::int64_t requestSentNs = -1;  // from the start of Get()
    std::int64_t firstByteNs = -1;    // first byte of the response, from the start of Get()
    qint64 headBytes = 0;             // the response head's bytes
    int status = 0;                   // 0: no readable status line
    bool rangeIgnored = false;        // a range was asked for and the server sent 200
    bool rangeClipped = false;        // the file ended before the range
    // The whole file's size where the reply told it: the Content-Range total, or the
    // Content-Length of a 200 (with a range asked for or not).
    std::int64_t resourceSize = -1;
    QByteArray etag;          // the ETag header's value as sent, empty without one
    QByteArray lastModified;  // the same for Last-Modified
    // The URL the body came from, with credentials where they were sent (for later requests);
    // the URL given to Get() when it was not redirected. Redirects followed to get there.
    QString finalUrl;
    int redirects = 0;
    // (ns since the request was sent, body bytes so far), one entry per arrival.
    std::vector<std::pair<std::int64_t, std::int64_t>> timeline;
  };
  const Facts& facts() const;

  // Once the TCP connection is up, before the request is sent; again for each redirect followed.
  std::function<void()> onConnect;
  // After each piece of body that arrived, with the body bytes so far. Abandon() may be called.
  std::function<void(std::int64_t)> onBody;
  // After the whole body arrived, for a status below 300 or no readable status line.
  std::function<void()> onSuccess;

 private:
  struct Impl;
  struct Transfer;
  enum class Hop { Body, Redirect, Abandoned };
  // One connection and its reply; throws as Get() does. On Redirect, `location` is set.
  Hop fetch(const ParsedUrl& target, QByteArray* location);
  Impl* d;
};

}  // namespace qv
