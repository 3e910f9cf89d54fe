/*
 * Reads one JSON line into a Run in two stages: read() parses the line and gathers the download
 * estimate, URLs, start texts, upload and latency figures and warning codes into a Parts, and
 * judge() decides the verdict from them and moves the pieces into the Run. A line that fails to
 * parse or has no "schema" key reaches judge() with schema false and comes back as the default
 * NotARun. Download and upload warning codes end up joined into one space-separated string.
 */
#include "measure/historyjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace qv::jsonline {
namespace {

// What either reading finds, before it is judged.
struct Parts {
  bool schema = false;
  std::optional<double> kbps, mbps, upKbps, upMbps;
  bool figureKeys = false;  // upload, latency, interval, warnings or outcome is there, whatever its value
  RunFigures figures;
  QString codes, uploadCodes;
  QString url1, url2, uploadUrl, startText, start;
};

Run judge(Parts&& p) {
  Run r;
  if (!p.schema) return r;
  // A download estimate needs both kbps and mbps as numbers; either one alone counts as none.
  const bool download = p.kbps && p.mbps;
  // A run that ended without a figure (an error) has nothing to chart; an upload alone has its own.
  if (!download && !(p.upKbps && p.upMbps)) {
    r.verdict = Run::Verdict::NoEstimate;
    return r;
  }
  r.verdict = Run::Verdict::Run;
  // NaN marks a run that has only an upload estimate.
  r.kbps = download ? *p.kbps : std::numeric_limits<double>::quiet_NaN();
  r.mbps = download ? *p.mbps : std::numeric_limits<double>::quiet_NaN();
  r.url1 = std::move(p.url1);
  r.url2 = std::move(p.url2);
  r.uploadUrl = std::move(p.uploadUrl);
  r.startText = std::move(p.startText);
  r.start = std::move(p.start);
  // An older writer's line, without any of the figures' keys, is read as it was.
  if (p.figureKeys) {
    // Download codes come first, then upload codes: "slow" and "upload:late" become "slow
    // upload:late".
    p.figures.warnings = p.codes;
    if (!p.uploadCodes.isEmpty()) {
      if (!p.figures.warnings.isEmpty()) p.figures.warnings += u' ';
      p.figures.warnings += p.uploadCodes;
    }
    r.figures = std::move(p.figures);
  }
  return r;
}

// Empty codes are skipped, so a warning without a string "code" adds neither a code nor a doubled
// space.
void addCode(QString& codes, const QString& code, QStringView prefix = {}) {
  if (code.isEmpty()) return;
  if (!codes.isEmpty()) codes += u' ';
  codes += prefix;
  codes += code;
}

}  // namespace

Run read(QByteArrayView line) {
  Parts p;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray(), &error);
  const QJsonObject o = doc.object();
  if (error.error != QJsonParseError::NoError || !o.contains(u"schema"_s)) return judge(std::move(p));
  p.schema = true;
  const auto number = [](const QJsonValue& v) {
    // Only JSON numbers count: a quoted "12" gives nullopt and reads as a missing figure.
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
  };
  const QJsonObject estimate = o.value(u"estimate"_s).toObject();
  p.kbps = number(estimate.value(u"kbps"_s));
  p.mbps = number(estimate.value(u"mbps"_s));
  const QJsonValue upload = o.value(u"upload"_s), latency = o.value(u"latency"_s);
  const QJsonValue interval = o.value(u"interval"_s), warnings = o.value(u"warnings"_s);
  const QJsonValue outcome = o.value(u"outcome"_s);
  // Indexing a missing object yields an undefined value, so a line without "upload" gives nullopt
  // here rather than failing.
  p.upKbps = number(upload[u"estimate"][u"kbps"]);
  p.upMbps = number(upload[u"estimate"][u"mbps"]);
  p.url1 = o.value(u"url1"_s).toString();
  p.url2 = o.value(u"url2"_s).toString();
  p.uploadUrl = upload[u"url"].toString();
  p.startText = o.value(u"start_text"_s).toString();
  p.start = o.value(u"start"_s).toString();
  // A key that is present counts even when its value is null or of the wrong type.
  p.figureKeys = !upload.isUndefined() || !latency.isUndefined() || !interval.isUndefined() ||
                 !warnings.isUndefined() || !outcome.isUndefined();
  const auto put = [&](RunFigures::Figure at, const QJsonValue& v) {
    // A value that is not a finite number leaves that figure unset.
    if (v.isDouble() && std::isfinite(v.toDouble())) p.figures.value[at] = v.toDouble();
  };
  put(RunFigures::DownLowKbps, interval[u"low_kbps"]);
  put(RunFigures::DownHighKbps, interval[u"high_kbps"]);
  put(RunFigures::UpKbps, upload[u"estimate"][u"kbps"]);
  put(RunFigures::UpMbps, upload[u"estimate"][u"mbps"]);
  put(RunFigures::UpLowKbps, upload[u"interval"][u"low_kbps"]);
  put(RunFigures::UpHighKbps, upload[u"interval"][u"high_kbps"]);
  put(RunFigures::IdleMs, latency[u"idle_ms"]);
  put(RunFigures::JitterMs, latency[u"jitter_ms"]);
  put(RunFigures::LoadedDownMs, latency[u"loaded_download_ms"]);
  put(RunFigures::LoadedUpMs, latency[u"loaded_upload_ms"]);
  for (const QJsonValue w : warnings.toArray()) addCode(p.codes, w[u"code"].toString());
  for (const QJsonValue w : upload[u"warnings"].toArray()) addCode(p.uploadCodes, w[u"code"].toString(), u"upload:");
  // An absent outcome leaves the result an empty string.
  p.figures.result = outcome[u"result"].toString();
  return judge(std::move(p));
}

}  // namespace qv::jsonline
