/*
 * Builds request heads and reads response heads from raw bytes. The status line parser feeds both
 * the full head parser and finalStatusLine, which strips interim 1xx replies from the front of an
 * upload's buffer. findHeadEnd finds where a head ends, and every head is bounded by
 * kMaxHeadBytes. Content-Length and Content-Range accept only plain decimal digits, with overflow
 * checks. checkRangeReply turns a parsed head into how a ranged GET was answered. ChunkedDecoder
 * is the one stateful piece: a byte-level state machine that counts chunk data while skipping
 * sizes, extensions and trailers, so callers feed it pieces in arrival order.
 */
#include "net/httphead.h"

#include <algorithm>
#include <limits>

namespace qv::http {

namespace {

constexpr QByteArrayView kStatusPrefix = "HTTP/";
// Cap for wide Content-Length values and for a single chunk size in ChunkedDecoder.
constexpr std::int64_t kMaxWideLength = std::int64_t{1} << 62;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Strips blanks and stray carriage returns from both ends, so a value followed by CRLF or padded
// with tabs compares the same as a bare one.
QByteArrayView trimmed(QByteArrayView v) {
  while (!v.isEmpty() && (isBlank(v.front()) || v.front() == '\r')) v = v.sliced(1);
  while (!v.isEmpty() && (isBlank(v.back()) || v.back() == '\r')) v.chop(1);
  return v;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Compares only as many bytes as have arrived. A partial reply such as "HT" therefore still counts
// as a possible status line, and parseStatusLine waits for more instead of treating it as body.
bool startsWithStatusPrefix(QByteArrayView bytes) {
  const qsizetype n = std::min(bytes.size(), kStatusPrefix.size());
  for (qsizetype i = 0; i < n; ++i) {
    if (lowerAscii(bytes[i]) != lowerAscii(kStatusPrefix[i])) return false;
  }
  return true;
}

// "HTTP/1.0 404 Not Found" -> 404; anything without a three-digit code after the version -> 0.
int statusCode(QByteArrayView line) {
  // Starts after "HTTP/", then skips the version token and the blanks after it; for "HTTP/1.0 404
  // Not Found" this leaves i at 9, on the '4'.
  qsizetype i = kStatusPrefix.size();
  while (i < line.size() && !isBlank(line[i])) ++i;
  while (i < line.size() && isBlank(line[i])) ++i;
  if (i + 3 > line.size()) return 0;
  if (!isDigit(line[i]) || !isDigit(line[i + 1]) || !isDigit(line[i + 2])) return 0;
  // The code must end the line or be followed by a blank, which rejects "HTTP/1.1 2000 OK".
  if (i + 3 < line.size() && !isBlank(line[i + 3])) return 0;
  return (line[i] - '0') * 100 + (line[i + 1] - '0') * 10 + (line[i + 2] - '0');
}

// The second argument must already be lowercase; only the first is folded.
bool equalsIgnoreCase(QByteArrayView a, QByteArrayView lowerB) {
  if (a.size() != lowerB.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerB[i]) return false;
  }
  return true;
}

// Plain decimal digits only: no sign, no blanks inside, no hex; at most `max`.
bool parseLength(QByteArrayView v, std::int64_t max, std::int64_t* out) {
  if (v.isEmpty()) return false;
  std::int64_t value = 0;
  for (char c : v) {
    if (!isDigit(c)) return false;
    const int digit = c - '0';
    // Rejects before multiplying, so the value never exceeds max. With max 2147483647, 214748364
    // followed by 8 fails because (2147483647 - 8) / 10 is 214748363, while a 7 still gives
    // 2147483647.
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *out = value;
  return true;
}

// The last of a comma-separated list of codings is "chunked".
bool endsWithChunked(QByteArrayView value) {
  // Only the last coding decides: "gzip, chunked" is chunked, "chunked, gzip" is not.
  const qsizetype comma = value.lastIndexOf(',');
  return equalsIgnoreCase(trimmed(comma >= 0 ? value.sliced(comma + 1) : value), "chunked");
}

HeadParse invalid(const Text& error) {
  HeadParse p;
  p.result = HeadResult::Invalid;
  p.error = error;
  return p;
}

}  // namespace

qsizetype findHeadEnd(QByteArrayView bytes, qsizetype from) {
  // A negative `from` starts at 0. Each line end is checked for a following bare LF or CRLF; for
  // "HTTP/1.0 200 OK\r\n\r\n" the LF is found at 16 and 19, the whole buffer, is returned.
  qsizetype i = std::max<qsizetype>(from, 0);
  while (i < bytes.size()) {
    const qsizetype nl = bytes.indexOf('\n', i);
    // No further line end: the blank line has not arrived yet.
    if (nl < 0) return -1;
    if (nl + 1 < bytes.size() && bytes[nl + 1] == '\n') return nl + 2;
    if (nl + 2 < bytes.size() && bytes[nl + 1] == '\r' && bytes[nl + 2] == '\n') return nl + 3;
    i = nl + 1;
  }
  return -1;
}

QByteArray requestHead(const Endpoint& target, const Request& request) {
  const bool body = request.bodyLength >= 0;
  QByteArray head = request.method + ' ' + target.requestPath + (body ? " HTTP/1.1" : " HTTP/1.0") +
                    "\r\nHost: " + target.hostHeader + "\r\n";
  if (!body) head += "Accept: */*\r\n";
  // A rangeLength of 1000 gives "Range: bytes=0-999".
  if (request.rangeLength > 0) head += "Range: bytes=0-" + QByteArray::number(request.rangeLength - 1) + "\r\n";
  // Authorization is sent only when three things hold: it was asked for, the URL had user info,
  // and the user or the password is non-empty. The pair is joined with ':' in UTF-8 and
  // Base64-encoded.
  if (request.credentials && target.hasUserInfo && !(target.user.isEmpty() && target.password.isEmpty())) {
    head += "Authorization: Basic " + (target.user.toUtf8() + ':' + target.password.toUtf8()).toBase64() + "\r\n";
  }
  head += "User-Agent: Quorvel\r\n";
  if (body) {
    head += "Content-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(request.bodyLength) +
            "\r\nConnection: close\r\n";
  }
  // The result ends with the blank line that closes the head; it holds no body bytes.
  return head + "\r\n";
}

StatusLine parseStatusLine(QByteArrayView bytes) {
  StatusLine s;
  // No bytes yet: NeedMore, since the reply may still turn out to be HTTP.
  if (bytes.isEmpty()) return s;
  // Not "HTTP/" in any case: Complete without a status line, and the whole reply then counts as
  // body.
  if (!startsWithStatusPrefix(bytes)) {
    s.result = HeadResult::Complete;
    return s;
  }
  const qsizetype nl = bytes.indexOf('\n');
  // The line must have ended before its code is read; otherwise the result is NeedMore.
  if (nl < 0 || bytes.size() < kStatusPrefix.size()) return s;
  QByteArrayView line = bytes.first(nl);
  if (line.endsWith('\r')) line.chop(1);
  s.result = HeadResult::Complete;
  s.hasStatusLine = true;
  s.status = statusCode(line);
  // status is 0 when the code is unreadable; the trimmed line is kept either way.
  s.line = trimmed(line).toByteArray();
  return s;
}

StatusLine finalStatusLine(QByteArray& reply) {
  StatusLine invalid;
  invalid.result = HeadResult::Invalid;
  // Loops because several interim replies may come before the final one. `reply` is edited in
  // place, so the caller's buffer afterwards starts at the final head.
  for (;;) {
    StatusLine s = parseStatusLine(reply);
    // A status line that is not yet complete becomes Invalid only once the buffer has grown past
    // 64 KiB.
    if (s.result == HeadResult::NeedMore) return reply.size() > kMaxHeadBytes ? invalid : s;
    // A reply without "HTTP/", or with an unreadable code, is not HTTP for these transfers.
    if (!s.hasStatusLine || s.status == 0) return invalid;
    if (s.status >= 200) return s;
    // An interim reply (100 Continue) says nothing of the request; the final one follows it.
    const qsizetype end = findHeadEnd(reply);
    // The interim head has not ended. The function waits (a default StatusLine is NeedMore) unless
    // the buffer is already over the limit.
    if (end < 0) return reply.size() > kMaxHeadBytes ? invalid : StatusLine{};
    // Drops the interim head, so the next pass reads the status line after it.
    reply.remove(0, end);
  }
}

HeadParse parseResponseHead(QByteArrayView bytes, bool wideLengths) {
  HeadParse p;
  // Only the first kMaxHeadBytes are looked at, so a huge reply costs no more to parse than a huge
  // head.
  const StatusLine status = parseStatusLine(bytes.first(std::min(bytes.size(), kMaxHeadBytes)));
  // Complete with headLength 0, so the body starts at byte 0.
  if (status.result == HeadResult::Complete && !status.hasStatusLine) {
    p.result = HeadResult::Complete;  // no head at all: the whole reply is body
    return p;
  }
  // Nothing received yet: NeedMore.
  if (bytes.isEmpty()) return p;
  const qsizetype end = findHeadEnd(bytes.first(std::min(bytes.size(), kMaxHeadBytes)));
  if (end < 0) {
    // Exactly 64 KiB without an end already fails, since findHeadEnd never looks past that many
    // bytes.
    if (bytes.size() >= kMaxHeadBytes) return invalid(TextCode::HeadTooLarge);
    return p;
  }
  const QByteArrayView head = bytes.first(end);
  qsizetype lineStart = 0;
  bool first = true;
  while (lineStart < head.size()) {
    const qsizetype nl = head.indexOf('\n', lineStart);  // always found: the head ends with one
    QByteArrayView line = head.sliced(lineStart, nl - lineStart);
    lineStart = nl + 1;
    if (line.endsWith('\r')) line.chop(1);
    if (first) {
      first = false;
      p.head.hasStatusLine = true;
      // The first line is the status line parsed above; it is not searched for a colon.
      p.head.statusLine = status.line;
      p.head.status = status.status;
      continue;
    }
    // The blank line that ends the head stops the loop before any body bytes.
    if (line.isEmpty()) break;
    const qsizetype colon = line.indexOf(':');
    // Lines without a colon are skipped rather than failing the head.
    if (colon < 0) continue;
    const QByteArrayView name = trimmed(line.first(colon));
    const QByteArrayView value = trimmed(line.sliced(colon + 1));
    // Names match case-insensitively. For the text headers and Transfer-Encoding, a repeated
    // header keeps its last value.
    if (equalsIgnoreCase(name, "content-range")) {
      p.head.contentRange = value.toByteArray();
    } else if (equalsIgnoreCase(name, "location")) {
      p.head.location = value.toByteArray();
    } else if (equalsIgnoreCase(name, "etag")) {
      p.head.etag = value.toByteArray();
    } else if (equalsIgnoreCase(name, "last-modified")) {
      p.head.lastModified = value.toByteArray();
    } else if (equalsIgnoreCase(name, "transfer-encoding")) {
      p.head.chunked = endsWithChunked(value);
    } else if (equalsIgnoreCase(name, "content-length")) {
      std::int64_t length = 0;
      const std::int64_t max = wideLengths ? kMaxWideLength : std::numeric_limits<std::int32_t>::max();
      // Any non-digit, including a sign or an inner blank, or a value over the cap fails the whole
      // head.
      if (!parseLength(value, max, &length)) return invalid(TextCode::InvalidContentLength);
      // Two different lengths leave the body's end undefined.
      if (p.head.hasContentLength && p.head.contentLength != length) {
        return invalid(TextCode::InvalidContentLength);
      }
      p.head.hasContentLength = true;
      p.head.contentLength = length;
    }
  }
  p.result = HeadResult::Complete;
  // headLength is where the body starts, for example 19 for "HTTP/1.0 200 OK\r\n\r\n".
  p.headLength = end;
  return p;
}

// A reply without a status line counts as success; otherwise any code below 300 does.
bool isSuccessStatus(const ResponseHead& head) { return !head.hasStatusLine || head.status < 300; }

bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Works byte by byte, except in Data, where a whole run of chunk data is counted at once. State
// carries over between calls, so a size or a CRLF may be split across pieces. For
// "5\r\nhello\r\n0\r\n\r\n" it passes Size, SizeLf, Data, DataCr, DataLf, Size, SizeLf, LineStart
// and LastLf, then ends Done and returns 5.
qint64 ChunkedDecoder::feed(QByteArrayView bytes) {
  qint64 data = 0;
  qsizetype i = 0;
  const auto fail = [this] { state_ = State::Failed; };
  // Stops at Done, so bytes after the body are left unread, and at Failed.
  while (i < bytes.size() && state_ != State::Done && state_ != State::Failed) {
    if (state_ == State::Data) {
      const qint64 take = std::min<qint64>(remaining_, bytes.size() - i);
      data += take;
      remaining_ -= take;
      i += take;
      if (remaining_ == 0) state_ = State::DataCr;
      continue;
    }
    const char c = bytes[i++];
    const bool inHead = state_ != State::DataCr && state_ != State::DataLf;
    // lineBytes_ counts each chunk size line and the whole trailer section, but not the CRLF after
    // data; going past 64 KiB fails the body.
    if (inHead && ++lineBytes_ > kMaxHeadBytes) {
      fail();
      break;
    }
    // The chunk head has ended: data follows, or after the last chunk the trailer section.
    const auto sizeLineDone = [this] {
      lineBytes_ = 0;
      digits_ = 0;
      state_ = remaining_ > 0 ? State::Data : State::LineStart;
    };
    switch (state_) {
      case State::Size: {
        const int v = isDigit(c)               ? c - '0'
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                               : -1;
        if (v >= 0) {
          // Checked before shifting, so a chunk size never exceeds 2^62; hex "1a" builds 1, then
          // 26.
          if (remaining_ > (kMaxWideLength - v) / 16) {
            fail();
            break;
          }
          remaining_ = remaining_ * 16 + v;
          ++digits_;
        } else if (digits_ == 0) {
          fail();
        } else if (isBlank(c)) {
          state_ = State::SizeBlank;
        } else if (c == ';') {
          state_ = State::Extension;
        } else if (c == '\r') {
          state_ = State::SizeLf;
        } else if (c == '\n') {
          // A bare LF ends the size line just as CRLF does.
          sizeLineDone();
        } else {
          fail();
        }
        break;
      }
      case State::SizeBlank:
        if (c == ';') {
          state_ = State::Extension;
        } else if (c == '\r') {
          state_ = State::SizeLf;
        } else if (c == '\n') {
          sizeLineDone();
        } else if (!isBlank(c)) {
          fail();
        }
        break;
      // Extension text is skipped up to the line end; its bytes still count toward the line limit.
      case State::Extension:
        if (c == '\r') state_ = State::SizeLf;
        if (c == '\n') sizeLineDone();
        break;
      case State::SizeLf:
        if (c == '\n') {
          sizeLineDone();
        } else {
          fail();
        }
        break;
      // Chunk data must be followed by CRLF or a bare LF before the next size line.
      case State::DataCr:
        if (c == '\r') {
          state_ = State::DataLf;
        } else if (c == '\n') {
          state_ = State::Size;
        } else {
          fail();
        }
        break;
      case State::DataLf:
        if (c == '\n') {
          state_ = State::Size;
        } else {
          fail();
        }
        break;
      // After the last chunk, an empty line ends the body; any other line is a trailer field,
      // skipped up to its LF.
      case State::LineStart:
        if (c == '\r') {
          state_ = State::LastLf;
        } else if (c == '\n') {
          state_ = State::Done;
        } else {
          state_ = State::Trailer;
        }
        break;
      case State::Trailer:
        if (c == '\n') state_ = State::LineStart;
        break;
      case State::LastLf:
        if (c == '\n') {
          state_ = State::Done;
        } else {
          fail();
        }
        break;
      case State::Data:
      case State::Done:
      case State::Failed: break;
    }
  }
  return data;
}

namespace {

// Plain decimal digits, at most 18 of them (below 2^62, so sums cannot overflow).
std::optional<std::int64_t> parseOffset(QByteArrayView v) {
  if (v.isEmpty() || v.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : v) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<ContentRange> parseContentRange(QByteArrayView value) {
  value = trimmed(value);
  constexpr QByteArrayView kUnit = "bytes";
  // The unit "bytes" is case-insensitive and must be followed by a blank; "bytes 0-999/5000"
  // yields first 0, last 999, total 5000.
  if (value.size() <= kUnit.size() || !equalsIgnoreCase(value.first(kUnit.size()), kUnit) ||
      !isBlank(value[kUnit.size()])) {
    return std::nullopt;
  }
  value = trimmed(value.sliced(kUnit.size()));
  const qsizetype dash = value.indexOf('-');
  const qsizetype slash = value.indexOf('/');
  // The dash must come before the slash. A missing slash makes slash -1, which fails this test
  // too.
  if (dash < 0 || slash < dash) return std::nullopt;
  const auto first = parseOffset(value.first(dash));
  const auto last = parseOffset(value.sliced(dash + 1, slash - dash - 1));
  if (!first || !last || *first > *last) return std::nullopt;
  ContentRange r{*first, *last, -1};
  const QByteArrayView total = value.sliced(slash + 1);
  if (total != "*") {
    const auto t = parseOffset(total);
    // A known total must exceed last: "bytes 0-999/1000" passes and "bytes 0-999/999" fails.
    if (!t || *last >= *t) return std::nullopt;
    r.total = *t;
  }
  return r;
}

// Each failure is a Mismatch whose message names the last byte asked for and the reason; mismatch
// sets out and returns a copy of it.
RangeReply checkRangeReply(const ResponseHead& head, std::int64_t length) {
  RangeReply out;
  const auto mismatch = [&](const Text& why) {
    out.kind = RangeReply::Kind::Mismatch;
    out.error = Text(TextCode::RangeMismatch).arg(length - 1).arg(why);
    return out;
  };
  // A reply without a status line is handled like a 200. With a length of 1000 and a
  // Content-Length of 400, 400 bytes count; without a Content-Length, 1000 do.
  if (!head.hasStatusLine || head.status == 200) {
    out.kind = RangeReply::Kind::Ignored;
    out.resourceSize = head.hasContentLength ? head.contentLength : -1;
    out.bytes = out.resourceSize >= 0 ? std::min(length, out.resourceSize) : length;
    return out;
  }
  if (head.status != 206) return mismatch(Text(TextCode::RangeStatus).arg(head.status));
  if (head.contentRange.isEmpty()) return mismatch(TextCode::RangeNoContentRange);
  const auto range = parseContentRange(head.contentRange);
  const QString contentRange = QString::fromLatin1(head.contentRange);
  // The range must start at byte 0.
  if (!range || range->first != 0) return mismatch(Text(TextCode::RangeReply).arg(contentRange));
  const std::int64_t bytes = range->last + 1;
  // A Content-Length, where one was sent, must equal the range's size.
  if (head.hasContentLength && head.contentLength != bytes)
    return mismatch(Text(TextCode::RangeWithLength).arg(contentRange).arg(head.contentLength));
  out.resourceSize = range->total;
  out.bytes = bytes;
  if (range->last == length - 1) {
    out.kind = RangeReply::Kind::Delivered;
    return out;
  }
  // Shorter is fine only where the resource itself ends.
  if (range->last < length - 1 && range->total == bytes) {
    out.kind = RangeReply::Kind::Clipped;
    return out;
  }
  return mismatch(Text(TextCode::RangeReply).arg(contentRange));
}

}  // namespace qv::http
