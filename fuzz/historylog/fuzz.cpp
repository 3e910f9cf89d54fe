// The result-log reader on arbitrary bytes: no crash, and the same records and damage whether
// the bytes come at once or in two pieces cut anywhere, as the follower reads a growing file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "history/historylog.h"

namespace {

struct Read {
  std::vector<qv::LogRecord> records;
  std::vector<qv::LogProblem> problems;
  void add(qv::LogChunk c) {
    for (qv::LogRecord& r : c.records) records.push_back(std::move(r));
    for (qv::LogProblem& p : c.problems) problems.push_back(std::move(p));
  }
};

// The speeds to the bit: an upload alone's are NaN, which equals nothing.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same(const qv::LogRecord& a, const qv::LogRecord& b) {
  return a.line == b.line && a.url1 == b.url1 && a.url2 == b.url2 && a.started == b.started &&
         a.kbpsText == b.kbpsText && a.mbpsText == b.mbpsText && sameBits(a.kbps, b.kbps) && sameBits(a.mbps, b.mbps) &&
         a.time == b.time && a.uploadUrl == b.uploadUrl && a.figures == b.figures;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // The split point comes from the input's first bytes, which are part of the log too.
  const qsizetype split =
      size >= 2 ? static_cast<qsizetype>((data[0] | data[1] << 8) % (size + 1)) : static_cast<qsizetype>(size);

  Read whole;
  qv::ResultLogReader one;
  one.feed(bytes);
  whole.add(one.take());
  one.finish();
  whole.add(one.take());
  check(one.pendingBytes() == 0);

  Read pieces;
  qv::ResultLogReader two;
  two.feed(bytes.first(split));
  const qint64 pending = two.pendingBytes();
  check(pending >= 0 && pending <= split);
  pieces.add(two.take());
  two.feed(bytes.sliced(split));
  pieces.add(two.take());
  two.finish();
  pieces.add(two.take());

  check(pieces.records.size() == whole.records.size());
  for (size_t i = 0; i < whole.records.size(); ++i) {
    check(same(pieces.records[i], whole.records[i]));
    check(i == 0 || whole.records[i].line > whole.records[i - 1].line);
  }
  check(pieces.problems.size() == whole.problems.size());
  for (size_t i = 0; i < whole.problems.size(); ++i) {
    check(pieces.problems[i].line == whole.problems[i].line && pieces.problems[i].reason == whole.problems[i].reason);
    check(i == 0 || whole.problems[i].line >= whole.problems[i - 1].line);
    check(!whole.problems[i].reason.isEmpty());
  }
  return 0;
}
