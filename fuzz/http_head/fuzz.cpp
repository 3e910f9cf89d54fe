// Response heads from a hostile server: the parser must not crash, must stay within its bounds,
// and must agree with itself when the same bytes arrive in two pieces.
#include <cstdint>
#include <cstdlib>

#include "net/httphead.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto whole = qv::http::parseResponseHead(bytes);
  if (whole.result == qv::http::HeadResult::Complete) {
    if (whole.headLength < 0 || whole.headLength > bytes.size() || whole.headLength > qv::http::kMaxHeadBytes) {
      std::abort();
    }
    if (whole.head.contentLength < 0) std::abort();
    if (!whole.head.hasStatusLine && whole.headLength != 0) std::abort();
  }
  const qsizetype end = qv::http::findHeadEnd(bytes);
  if (end > bytes.size()) std::abort();
  // Resuming the search after a split, as the client does, finds the same end.
  const qsizetype split = size > 0 ? static_cast<qsizetype>(data[0]) % (bytes.size() + 1) : 0;
  const qsizetype first = qv::http::findHeadEnd(bytes.first(split));
  if (first < 0 && qv::http::findHeadEnd(bytes, std::max<qsizetype>(0, split - 2)) != end) std::abort();
  if (first >= 0 && first != end) std::abort();
  // The final status line of an upload, a load flow or a probe: a code of three digits, 200 to
  // 999, from a buffer that only ever shrinks by whole interim heads.
  QByteArray reply = bytes.toByteArray();
  const auto status = qv::http::finalStatusLine(reply);
  if (reply.size() > bytes.size() || !bytes.endsWith(reply)) std::abort();
  if (status.result == qv::http::HeadResult::Complete && (status.status < 200 || status.status > 999)) std::abort();
  return 0;
}
