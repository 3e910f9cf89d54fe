/*
 * Derives what every output format shares from one direction's report: the result word, the
 * outcome's code and text, which download was fastest and slowest, whether an estimate exists, and
 * bits per second from its kbps. parseFormat and formatMeasureReport pick the writer a format name
 * stands for and hand it the whole line.
 */
#include "linerun/report.h"

#include <algorithm>
#include <cmath>

#include "linerun/openmetrics.h"
#include "linerun/reportparts.h"
#include "measure/estimate.h"

using namespace Qt::StringLiterals;

namespace qv::cli {
namespace {

using Outcome = RunResult::Outcome;
using Stop = DirectionReport::Stop;

}  // namespace

QString resultName(const DirectionReport& r) {
  // A run that did not finish is named by how it stopped; only a finished one is named by its
  // outcome, so a Refused stop reads "error" while a Disturbed outcome reads "refused".
  switch (r.stop) {
    case Stop::Refused:
    case Stop::Error: return u"error"_s;
    case Stop::Interrupted: return u"interrupted"_s;
    case Stop::Finished: break;
  }
  switch (r.result.outcome) {
    case Outcome::Accepted: return u"accepted"_s;
    case Outcome::Ended: return u"ended"_s;
    case Outcome::Marked: return u"marked"_s;
    case Outcome::Disturbed: return u"refused"_s;
    case Outcome::Running: break;
  }
  return u"stopped"_s;
}

// Returns (fastest index, slowest index). Each comparator ranks repeated rows at the end its
// search looks away from, so a repeated row is picked only when every row was repeated.
std::optional<std::pair<std::size_t, std::size_t>> extremes(const DirectionReport& r) {
  if (r.transfers.empty()) return std::nullopt;
  // A download made again does not count; it sorts last either way.
  const auto byRate = [](const DownloadRow& a, const DownloadRow& b) {
    if (a.repeated != b.repeated) return b.repeated;
    return a.rate < b.rate;
  };
  const auto slow = std::min_element(r.transfers.begin(), r.transfers.end(), byRate);
  const auto fast = std::max_element(r.transfers.begin(), r.transfers.end(), [&](const auto& a, const auto& b) {
    if (a.repeated != b.repeated) return a.repeated;
    return a.rate < b.rate;
  });
  return std::pair{static_cast<std::size_t>(fast - r.transfers.begin()),
                   static_cast<std::size_t>(slow - r.transfers.begin())};
}

bool estimated(const DirectionReport& r) { return r.stop == Stop::Finished && !r.kbpsText.isEmpty() && r.result.speed; }

int outcomeCode(const DirectionReport& r) {
  if (r.stop != Stop::Finished) return 0;
  // Zero stands for no code; the JSON leaves the key out and the CSV leaves the cell empty.
  if (r.result.outcome == Outcome::Ended) return r.result.test;
  if (r.result.outcome == Outcome::Marked || r.result.outcome == Outcome::Disturbed) return r.result.mark;
  return 0;
}

QString outcomeText(const DirectionReport& r) {
  return r.stop == Stop::Finished ? userText(r.result.message) : r.error;
}

double bitsPerSecond(double kbps) {
  // Rounds kbps to one decimal first, so the bits match the kbps shown: 11034.56 kbps becomes
  // 11034.6, times 1024 gives 11299430.4 bit/s. An infinite or NaN kbps comes back unchanged.
  return std::isfinite(kbps) ? formatFixed(kbps, 1, u"."_s).toDouble() * 1024 : kbps;
}

std::optional<Format> parseFormat(const QString& name) {
  if (name == u"text") return Format::Text;
  if (name == u"json") return Format::Json;
  if (name == u"csv") return Format::Csv;
  if (name == u"openmetrics") return Format::OpenMetrics;
  return std::nullopt;
}

QByteArray formatMeasureReport(const LineReport& report, Format format) {
  switch (format) {
    case Format::Json: return reportJson(report);
    case Format::Csv: return reportCsv(report);
    case Format::OpenMetrics: return openMetricsRun(report, QString());
    case Format::Text: break;
  }
  return reportText(report);
}

}  // namespace qv::cli
