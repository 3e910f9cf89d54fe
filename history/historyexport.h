#pragma once
// The history's exports: what the log reader found, as CSV, JSON or lines for a terminal, and the
// pieces the command line's own reports share (an ISO 8601 time, a CSV field).
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

namespace qv {

struct LogRecord;

// Exports, UTF-8, with the fields url1, url2, started (text), kbps, mbps (empty/null, "-" in text,
// for a run without a download) and time (ISO 8601 with offset, or empty/null). An entry read from
// a JSON line that tells more has its figures and its upload URL too: in JSON as further keys of
// its own object (null where the line had none), in text at the line's end; a CSV takes them in
// columns after time, and only when asked (historyCsv: when any entry has them), so that a CSV of
// the window's log has the columns it always had.
QByteArray historyCsv(const std::vector<LogRecord>& records);   // header row, RFC 4180, CR LF
QByteArray historyJson(const std::vector<LogRecord>& records);  // array of objects
// The same exports in pieces, for a log read block by block: the CSV header, then rows; the JSON
// array's opening, objects (first: none written before), and its closing (empty: none at all).
QByteArray historyCsvHeader(bool figures = false);
QByteArray historyCsvRows(const std::vector<LogRecord>& records, bool figures = false);
bool anyRunFigures(const std::vector<LogRecord>& records);
QByteArray historyJsonOpen();
QByteArray historyJsonItems(const std::vector<LogRecord>& records, bool first);
QByteArray historyJsonClose(bool empty);
// One line per entry, for a terminal, UTF-8.
QByteArray historyText(const std::vector<LogRecord>& records);

// The pieces of the exports, shared with the command line's own reports: a time in ISO 8601 with
// its offset, and one CSV field (quoted when it holds a comma, quote or line end), UTF-8.
QString isoDateTime(const QDateTime& t);
QByteArray csvField(const QString& text);

}  // namespace qv
