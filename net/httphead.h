#pragma once
// The request head every transfer sends, and the parser of the response head (status line and
// header lines): pure functions over bytes, no socket, no state, so they can be tested and fuzzed
// on their own.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

#include "net/endpoint.h"
#include "platform/text.h"

namespace qv::http {

// A head that has not ended within this many bytes is refused, so a broken or hostile server
// cannot make the client buffer without bound.
inline constexpr qsizetype kMaxHeadBytes = 64 * 1024;

struct ResponseHead {
  // False for a reply that does not start with "HTTP/": then every byte is body.
  bool hasStatusLine = false;
  // Three-digit status code, 0 when the status line has no readable code.
  int status = 0;
  // The status line without its line end, as the server sent it.
  QByteArray statusLine;
  bool hasContentLength = false;
  // At most 2147483647, or 2^62 when parsed with wide lengths.
  std::int64_t contentLength = 0;
  // These headers' values as sent (trimmed); empty when there was none.
  QByteArray contentRange;
  QByteArray location;
  QByteArray etag;
  QByteArray lastModified;
  // Transfer-Encoding's last coding is "chunked": the body is framed in chunks.
  bool chunked = false;
};

// "bytes FIRST-LAST/TOTAL" of a 206 reply; total is -1 for "*".
struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t total = -1;
};

// Parses a Content-Range value; nullopt unless it is a well-formed byte range with first <= last
// (and last < total when the total is known), all plain decimal digits below 2^62.
std::optional<ContentRange> parseContentRange(QByteArrayView value);

// How a reply answers a request for bytes 0 to `length` - 1 of a resource.
struct RangeReply {
  enum class Kind {
    Delivered,  // 206 with exactly the range asked for
    Clipped,    // 206 from 0 to the resource's end, which comes before the range's
    Ignored,    // 200: the whole resource follows; the first `length` bytes of it count
    Mismatch,   // anything else that claims success: error holds the reason
  };
  Kind kind = Kind::Mismatch;
  // Body bytes that count: length, or fewer when the resource is shorter.
  std::int64_t bytes = 0;
  // Size of the whole resource, -1 when the reply does not tell.
  std::int64_t resourceSize = -1;
  Text error;
};

// Only for a reply that isSuccessStatus() accepts; length >= 1.
RangeReply checkRangeReply(const ResponseHead& head, std::int64_t length);

// What a transfer asks for. A GET is HTTP/1.0; a request with a body is HTTP/1.1 with
// "Connection: close", so that no transfer keeps a connection.
struct Request {
  QByteArray method = "GET";
  std::int64_t rangeLength = 0;  // >= 1: "Range: bytes=0-(rangeLength - 1)"
  std::int64_t bodyLength = -1;  // >= 0: a body of this many bytes (Content-Length)
  // The URL's user:password@ as Basic authentication (UTF-8), where the URL has them.
  bool credentials = true;
};
QByteArray requestHead(const Endpoint& target, const Request& request);

enum class HeadResult {
  NeedMore,  // the head has not ended yet; call again with more bytes
  Complete,  // head and headLength are valid
  Invalid,   // error holds the reason; the transfer must fail
};

struct HeadParse {
  HeadResult result = HeadResult::NeedMore;
  ResponseHead head;
  // Bytes taken by the head including its blank line; the body starts there.
  qsizetype headLength = 0;
  Text error;
};

// The status line at the start of `bytes`, the one place it is read. Complete without a status
// line when the bytes do not start with "HTTP/" (any case); with one, `status` is its three-digit
// code, 0 when there is none ("HTTP/1.1 20 OK", "HTTP/1.1 2000 OK", "HTTP/1.0 abc").
struct StatusLine {
  HeadResult result = HeadResult::NeedMore;
  bool hasStatusLine = false;
  int status = 0;
  QByteArray line;  // trimmed, without its line end
};
StatusLine parseStatusLine(QByteArrayView bytes);

// For a transfer that takes nothing but HTTP (uploads, load flows, probes): the final response's
// status line, once it is complete; interim (1xx) responses are taken off the front of `reply`.
// Invalid when the reply is not HTTP: no status line, no readable code, or a head over 64 KiB.
StatusLine finalStatusLine(QByteArray& reply);

// `bytes` is everything received so far, from the first byte of the response on. Content-Length
// may be up to 2147483647 (the window's limit), or up to 2^62 with `wideLengths`.
HeadParse parseResponseHead(QByteArrayView bytes, bool wideLengths = false);

// Length of the head up to and including the blank line that ends it ("\n\n" or "\n\r\n"), or -1.
// The search starts at `from`, so a caller that receives a head in pieces can resume it instead
// of scanning the whole buffer again (pass the previous size minus 2).
qsizetype findHeadEnd(QByteArrayView bytes, qsizetype from = 0);

// 301, 302, 303, 307 and 308: the redirects a client may follow with a GET.
bool isRedirectStatus(int status);

// A chunked body (RFC 9112 7.1) as it arrives, in pieces of any size: counts the data bytes and
// skips chunk heads, extensions and trailers, keeping no more than a few counters. A chunk size
// over 2^62, a head or trailer section over kMaxHeadBytes, or any byte out of place fails it.
class ChunkedDecoder {
 public:
  // Data bytes in `bytes`. Bytes after the end of the body are not looked at.
  qint64 feed(QByteArrayView bytes);
  // The last chunk and the trailer section have arrived.
  bool done() const { return state_ == State::Done; }
  bool failed() const { return state_ == State::Failed; }

 private:
  enum class State {
    Size,
    SizeBlank,
    Extension,
    SizeLf,
    Data,
    DataCr,
    DataLf,
    LineStart,
    Trailer,
    LastLf,
    Done,
    Failed
  };
  State state_ = State::Size;
  std::int64_t remaining_ = 0;  // of the chunk's data, or its size while the digits come
  int digits_ = 0;
  qsizetype lineBytes_ = 0;  // of the chunk head or of the trailer section so far
};

// Whether a reply counts as a successful transfer: no readable status, or a status below 300.
bool isSuccessStatus(const ResponseHead& head);

}  // namespace qv::http
