#pragma once
// Parser of an HTTP/1.0 response head (status line and header lines), pure functions over the
// bytes received so far: no socket, no state, so they can be tested and fuzzed on their own.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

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
  std::int32_t contentLength = 0;
  // The Content-Range header's value as sent (trimmed); empty when there was none.
  QByteArray contentRange;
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
  QString error;
};

// Only for a reply that isSuccessStatus() accepts; length >= 1.
RangeReply checkRangeReply(const ResponseHead& head, std::int64_t length);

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
  QString error;
};

// `bytes` is everything received so far, from the first byte of the response on.
HeadParse parseResponseHead(QByteArrayView bytes);

// Length of the head up to and including the blank line that ends it ("\n\n" or "\n\r\n"), or -1.
// The search starts at `from`, so a caller that receives a head in pieces can resume it instead
// of scanning the whole buffer again (pass the previous size minus 2).
qsizetype findHeadEnd(QByteArrayView bytes, qsizetype from = 0);

// Whether a reply counts as a successful transfer: no readable status, or a status below 300.
bool isSuccessStatus(const ResponseHead& head);

}  // namespace qv::http
