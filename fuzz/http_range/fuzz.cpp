// A hostile server's answer to a range request: the status line, Content-Length and
// Content-Range are read, and the verdict on the range must keep its promises whatever the bytes.
// The first two input bytes choose the length asked for; the rest is the response head.
#include <cstdint>
#include <cstdlib>

#include "net/httphead.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::int64_t length = 1 + (data[0] | (data[1] << 8));
  const QByteArrayView bytes(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
  if (const auto range = qv::http::parseContentRange(bytes)) {
    if (range->first < 0 || range->first > range->last) std::abort();
    if (range->total != -1 && range->last >= range->total) std::abort();
  }
  const auto parse = qv::http::parseResponseHead(bytes);
  if (parse.result != qv::http::HeadResult::Complete || !qv::http::isSuccessStatus(parse.head)) return 0;
  const qv::http::RangeReply r = qv::http::checkRangeReply(parse.head, length);
  using Kind = qv::http::RangeReply::Kind;
  switch (r.kind) {
    case Kind::Delivered:
      if (r.bytes != length) std::abort();
      break;
    case Kind::Clipped:
      if (r.bytes >= length || r.bytes != r.resourceSize) std::abort();
      break;
    case Kind::Ignored:
      if (r.bytes > length || r.bytes < 0) std::abort();
      break;
    case Kind::Mismatch:
      if (r.error.isEmpty()) std::abort();
      break;
  }
  if (r.kind != Kind::Mismatch && !r.error.isEmpty()) std::abort();
  return 0;
}
