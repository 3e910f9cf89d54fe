#pragma once
// One line `measure --format json` appends, read for the history: its start, its URLs, the
// download's estimate and the figures beside it. simdjson reads it: Qt's parser builds a whole
// document per line, some fifty objects and a hundred numbers, to give up a dozen, and on a log of
// a million runs that was nearly all the time the history took. Qt's parser stays the reference:
// a line simdjson refuses or might read otherwise (damage of any kind, a key of interest given
// twice, a number Qt might refuse or round otherwise) is left to it, so that what is read and what
// is damage stay exactly what Qt makes of them.
#include <QByteArrayView>
#include <QString>

#include <optional>

#include "history/historylog.h"

namespace qv::jsonline {

struct Run {
  // NotARun: no JSON object, or one without "schema"; NoEstimate: neither a download nor an upload
  // estimate (an error).
  enum class Verdict { Run, NotARun, NoEstimate, BadEstimate };
  Verdict verdict = Verdict::NotARun;
  // The download's estimate; NaN both for a run without one (an upload alone).
  double kbps = 0, mbps = 0;
  // Strings as given; empty where the key is missing or holds no string.
  QString url1, url2, uploadUrl, startText, start;
  std::optional<RunFigures> figures;
};

// The line as Qt's parser reads it.
Run readWithQt(QByteArrayView line);
// The same with simdjson; nullopt where the line is Qt's to read.
std::optional<Run> readWithSimdjson(QByteArrayView line);

inline Run read(QByteArrayView line) {
  if (std::optional<Run> run = readWithSimdjson(line)) return std::move(*run);
  return readWithQt(line);
}

}  // namespace qv::jsonline
