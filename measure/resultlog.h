#pragma once
// The result log "resultlog.txt": three Shift-JIS lines per run, CR LF, only ever appended to.
#include <QString>
#include <QStringList>

#include "platform/text.h"

namespace qv {

// The window's texts as they stand when the run is logged.
struct ResultLogEntry {
  QString url1;      // Edit1
  QString url2;      // Edit2
  QString started;   // Edit3
  QString kbpsText;  // Edit31
  QString mbpsText;  // Edit32
};

struct LogOutcome {
  bool written = false;
  // Text for the error box when the log could not be opened or written.
  Text error;
  // The system's words for that failure ("No space left on device"), for the command line.
  QString reason;
};

inline constexpr char16_t kResultLogName[] = u"resultlog.txt";

// Where the main window keeps its log when started from the working directory, in the order looked
// in: the working directory itself, then run/ under it (the run script starts the window in the
// repository's run/), both relative to the working directory; then the log the package's hourly
// timer writes (timerResultLog()), so that a start from the home folder (the menu) finds it.
QStringList defaultResultLogCandidates();
// ~/.local/state/quorvel/resultlog.txt, or under XDG_STATE_HOME when that is set.
QString timerResultLog();
// The first of those that exists; empty when none does.
QString findResultLog();

// The bytes of one entry.
QByteArray resultLogBytes(const ResultLogEntry& entry);

// Appends one entry to resultlog.txt in directory (created if missing) and syncs it to the disk.
// An entry that cannot be written and synced whole is taken back (the file keeps its old size).
// A failure is returned, not thrown, so the window can show it and still give its verdicts.
[[nodiscard]] LogOutcome appendResultLog(const QString& directory, const ResultLogEntry& entry);

// The same entry appended to the file at path (created if missing); errors name the path as given.
[[nodiscard]] LogOutcome appendResultLogFile(const QString& path, const ResultLogEntry& entry);

}  // namespace qv
