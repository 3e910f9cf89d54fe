#pragma once
// Reading "resultlog.txt" back: the entries the window appended, for the history window and the
// command line. The log has no quoting, so URLs with commas and a locale's comma decimal point
// are told apart by position and by what parses as a number. Damaged stretches are reported and
// skipped; reading goes on at the next "URL1:," line.
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace qv {

// One three-line entry.
struct LogRecord {
  int line = 0;  // 1-based line number of its first line in the file
  // Texts as written, decoded from Shift-JIS.
  QString url1, url2, started, kbpsText, mbpsText;
  double kbps = 0, mbps = 0;
  // From `started` when it can be read, as local time.
  std::optional<QDateTime> time;
  // Host of url1, by the URL pair rule's host extraction.
  QString host() const;
};

// A damaged or partial entry, skipped. One per damaged stretch, at its first line.
struct LogProblem {
  int line = 0;
  QString reason;
};

struct LogChunk {
  std::vector<LogRecord> records;
  std::vector<LogProblem> problems;
  qint64 consumed = 0;  // bytes of whole entries (and skipped damage) taken from the input
  int nextLine = 1;     // line number of the first byte not consumed
};

// Parses whole entries from bytes. With atEnd false an incomplete entry at the end is left
// unconsumed (the file may still be growing); with atEnd true it is reported as a problem.
LogChunk parseResultLog(QByteArrayView bytes, int firstLine = 1, bool atEnd = true);

// The whole file. Throws PlatformError (the platform's file open error, with the path as given)
// when it cannot be read; a missing file is such an error too.
LogChunk readResultLog(const QString& path);

// "yyyy/mm/dd(aaa) hh:nn:ss" as local time; the weekday name is the writer's locale's and is
// not checked. nullopt for any other text or a time the local clock skips.
std::optional<QDateTime> parseRunDateTime(const QString& text);

// Exports, UTF-8, with the fields url1, url2, started (text), kbps, mbps and time (ISO 8601 with
// offset, or empty/null).
QByteArray historyCsv(const std::vector<LogRecord>& records);   // header row, RFC 4180, CR LF
QByteArray historyJson(const std::vector<LogRecord>& records);  // array of objects
// One line per entry, for a terminal.
QString historyText(const std::vector<LogRecord>& records);

// The pieces of the exports, shared with the command line's own reports: a time in ISO 8601 with
// its offset, and one CSV field (quoted when it holds a comma, quote or line end), UTF-8.
QString isoDateTime(const QDateTime& t);
QByteArray csvField(const QString& text);

}  // namespace qv
