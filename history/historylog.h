#pragma once
// Reading "resultlog.txt" back: the entries the window appended, for the history window and the
// command line, and the lines `measure --format json` appends to a file of its own (one run per
// line: its start, estimates, intervals, latencies, warnings and result are read). The log has no
// quoting, so URLs with commas and a locale's comma decimal point are told apart by position and by
// what parses as a number. Damaged stretches are reported and skipped; reading goes on at the next
// "URL1:," that starts a line or follows a cut-off one (an append after a write that stopped short
// glues the next entry onto the damaged line).
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "platform/text.h"

namespace qv {

// What a `measure --format json` line tells beyond the download estimate: the download's 95 %
// interval, the upload's estimate and interval, the latencies, the warnings and the result. A
// figure the line leaves out or null is unset (NaN), never 0.
struct RunFigures {
  enum Figure {
    DownLowKbps,
    DownHighKbps,
    UpKbps,
    UpMbps,
    UpLowKbps,
    UpHighKbps,
    IdleMs,
    JitterMs,
    LoadedDownMs,
    LoadedUpMs,
    kFigures
  };
  // The decimals the writer rounds each figure to.
  static constexpr int decimals(Figure f) { return f == UpMbps || f >= IdleMs ? 3 : 1; }

  std::array<double, kFigures> value;
  QString warnings;  // the warnings' codes, separated by spaces; the upload's as "upload:CODE"
  QString result;    // the outcome's result ("accepted", "error", ...)

  RunFigures();
  std::optional<double> get(Figure f) const;
  bool operator==(const RunFigures& o) const;
};

// One three-line entry, or one JSON line.
struct LogRecord {
  int line = 0;  // 1-based line number of its first line in the file
  // Texts as written, decoded from Shift-JIS.
  QString url1, url2, started, kbpsText, mbpsText;
  // NaN, their texts empty, for a JSON line's run that has an upload estimate but no download one
  // (an upload alone): the download is absent, not 0.
  double kbps = 0, mbps = 0;
  // From `started` when it can be read, as local time.
  std::optional<QDateTime> time;
  // Only for a JSON line that tells any of them; the window's entries have none.
  std::optional<RunFigures> figures;
  // A JSON line's upload URL, where the run had an upload.
  QString uploadUrl;
  bool hasDownload() const;
  // Host of url1, by the URL pair rule's host extraction; of the upload URL for a run without URL1.
  QString host() const;
};

// A damaged or partial entry, skipped. One per damaged stretch, at its first line.
struct LogProblem {
  int line = 0;
  Text reason;
};

// Damage counted by kind: a log of nothing but damage is told in a line per kind, whatever its
// size, and a reader that keeps this instead of every problem needs no memory for it.
struct DamageTally {
  struct Kind {
    Text reason;
    qint64 count = 0;
    int firstLine = 0, lastLine = 0;
  };
  std::vector<Kind> kinds;  // in the order each kind was first met

  void add(const LogProblem& problem);
  void add(const DamageTally& other);
  qint64 total() const;
  bool empty() const { return kinds.empty(); }
};

struct LogChunk {
  std::vector<LogRecord> records;
  std::vector<LogProblem> problems;
  qint64 consumed = 0;  // bytes of whole entries (and skipped damage) taken from the input
  int nextLine = 1;     // line number of the first byte not consumed
};

// The local zone's offset for one day at a time: asking the system per entry costs a stat() of
// the zone file each time.
struct LocalDayOffset {
  QDate day;
  std::optional<int> offset;  // none: the offset changes that day, so each time is asked for
};

// Reads a log as a stream, in pieces of any size cut anywhere: it holds only the line being read
// and the entry being built, so memory follows the longest entry, not the file. Feeding the
// bytes in pieces gives the same records and problems as feeding them at once.
class ResultLogReader {
 public:
  explicit ResultLogReader(int firstLine = 1);

  void feed(QByteArrayView bytes);
  // The end of the input: an entry or line left open is cut off.
  void finish();
  // Records and problems found since the last take(). A damaged stretch is reported once it
  // ends (at the next entry, or at finish()), so that it is counted once however it arrived.
  // consumed and nextLine: as pendingBytes() and pendingLine() tell.
  LogChunk take();

  // Bytes fed that are not yet part of a reported entry or problem (an entry being written, or
  // damage not yet closed), and the line they start on.
  qint64 pendingBytes() const { return fed_ - settled_; }
  int pendingLine() const { return settledLine_; }

  // A line longer than this is damage; only its end is kept, to find an entry glued onto it.
  static constexpr qsizetype kMaxLine = 1 << 20;

 private:
  enum class State { Idle, WantSpeed, WantBlank };

  void scan(QByteArrayView line, bool ended);
  void takeLine(QByteArrayView raw, qsizetype length, bool cut);
  void handle(QByteArrayView text, bool cut, bool tooLong, int number);
  void readJsonLine(QByteArrayView text, int line);
  void markDamage(int line, Text reason);
  void flushDamage();

  int firstLine_;
  QByteArray partial_;    // the line being read, before its line end
  bool dropped_ = false;  // the start of partial_'s line was dropped as too long
  int line_ = 0;          // the line being read, counted from 0
  qint64 lineStart_ = 0;  // offset of partial_'s first byte
  qint64 fed_ = 0;
  qint64 settled_ = 0;
  int settledLine_;
  State state_ = State::Idle;
  LogRecord entry_;
  std::optional<LogProblem> damage_;  // the damaged stretch being skipped
  LogChunk out_;
  QString share(QStringView url);

  // The URLs seen last: a log alternates between a few pairs, and each repeat shares its string.
  std::array<QString, 8> recentUrls_;
  size_t nextRecent_ = 0;
  LocalDayOffset day_;
};

// Parses whole entries from bytes. With atEnd false an incomplete entry at the end is left
// unconsumed (the file may still be growing); with atEnd true it is reported as a problem.
LogChunk parseResultLog(QByteArrayView bytes, int firstLine = 1, bool atEnd = true);

// Whether any entry of the file has figures (reads it until the first); false when it cannot be
// read. A pipe read here is emptied for the reader after it: copy one to a file first.
bool logHasRunFigures(const QString& path);

// The whole file. Throws PlatformError (the platform's file open error, with the path as given)
// when it cannot be read; a missing file is such an error too.
LogChunk readResultLog(const QString& path);
// The same, read in blocks: sink gets each block's records and problems as they are found (and
// is called at least once), so a caller that does not keep them needs little memory.
void readResultLog(const QString& path, const std::function<void(LogChunk&)>& sink);

// "yyyy/mm/dd(aaa) hh:nn:ss" as local time; the weekday name is the writer's locale's and is
// not checked. nullopt for any other text or a time the local clock skips.
std::optional<QDateTime> parseRunDateTime(const QString& text);

}  // namespace qv
