#pragma once
// One line `measure --format json` appends, read for the history: its start, its URLs, the
// download's estimate and the figures beside it. Qt's JSON parser builds a whole document per
// line, some fifty objects and a hundred numbers, to give up a dozen: on a log of a million runs
// that was nearly all the time the history took. So a line is read by hand, every byte of it
// checked as Qt's parser checks it; a line that is anything but plain (an escape in a string, a
// key given twice, a number Qt might read otherwise, damage of any kind) is left to Qt's parser,
// which then decides, so that what is read and what is damage stay exactly what Qt made of them.
#include <QByteArrayView>
#include <QString>

#include <optional>

#include "history/historylog.h"

namespace qv::jsonline {

struct Run {
  // NotARun: no JSON object, or one without "schema"; NoEstimate: neither a download nor an upload
  // estimate (an error).
  enum class Verdict { Run, NotARun, NoEstimate };
  Verdict verdict = Verdict::NotARun;
  // The download's estimate; NaN both for a run without one (an upload alone).
  double kbps = 0, mbps = 0;
  // Strings as given; empty where the key is missing or holds no string.
  QString url1, url2, uploadUrl, startText, start;
  std::optional<RunFigures> figures;
};

// The line as Qt's parser reads it.
Run readWithQt(QByteArrayView line);
// The same by hand; nullopt when the line is not plain enough to be sure of Qt's reading.
std::optional<Run> readByHand(QByteArrayView line);

inline Run read(QByteArrayView line) {
  if (std::optional<Run> run = readByHand(line)) return std::move(*run);
  return readWithQt(line);
}

}  // namespace qv::jsonline
