#pragma once
// One line `measure --format json` appends, read for the history: its start, its URLs, the
// download's estimate and the figures beside it.
#include <QByteArrayView>
#include <QString>

#include <optional>

#include "measure/historylog.h"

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

Run read(QByteArrayView line);

}  // namespace qv::jsonline
