#include "cli/report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

#include "cli/openmetrics.h"
#include "measure/estimate.h"
#include "measure/historylog.h"

using namespace Qt::StringLiterals;

namespace qv::cli {
namespace {

using Outcome = RunResult::Outcome;
using Stop = MeasureReport::Stop;

// Fastest and slowest download by rate, as indexes into report.downloads.
std::optional<std::pair<std::size_t, std::size_t>> extremes(const MeasureReport& r) {
  if (r.downloads.empty()) return std::nullopt;
  const auto byRate = [](const DownloadRow& a, const DownloadRow& b) { return a.rate < b.rate; };
  const auto [slow, fast] = std::minmax_element(r.downloads.begin(), r.downloads.end(), byRate);
  return std::pair{static_cast<std::size_t>(fast - r.downloads.begin()), static_cast<std::size_t>(slow - r.downloads.begin())};
}

bool estimated(const MeasureReport& r) { return r.stop == Stop::Finished && !r.kbpsText.isEmpty() && r.result.speed; }

}  // namespace

QString resultName(const MeasureReport& r) {
  switch (r.stop) {
    case Stop::Refused:
    case Stop::Error:
      return u"error"_s;
    case Stop::Interrupted:
      return u"interrupted"_s;
    case Stop::Finished:
      break;
  }
  switch (r.result.outcome) {
    case Outcome::Accepted:
      return u"accepted"_s;
    case Outcome::Ended:
      return u"ended"_s;
    case Outcome::Marked:
      return u"marked"_s;
    case Outcome::Disturbed:
      return u"refused"_s;
    case Outcome::Running:
      break;
  }
  return u"stopped"_s;
}

namespace {

// The test that ended the run, or the mark that a verdict gave it; 0 when neither.
int outcomeCode(const MeasureReport& r) {
  if (r.stop != Stop::Finished) return 0;
  if (r.result.outcome == Outcome::Ended) return r.result.test;
  if (r.result.outcome == Outcome::Marked || r.result.outcome == Outcome::Disturbed) return r.result.mark;
  return 0;
}

QString outcomeText(const MeasureReport& r) { return r.stop == Stop::Finished ? r.result.message : r.error; }

QJsonValue number(double v, int decimals) {
  // The figures as the window rounds them, read back with a point whatever the locale.
  return formatFixed(v, decimals, u"."_s).toDouble();
}

QByteArray json(const MeasureReport& r) {
  QJsonObject o{{u"schema"_s, kJsonSchema},
                {u"start"_s, r.started.isValid() ? QJsonValue(isoDateTime(r.started)) : QJsonValue()},
                {u"start_text"_s, r.startedText},
                {u"url1"_s, r.url1},
                {u"url2"_s, r.url2},
                {u"host"_s, r.host},
                {u"rounds"_s, r.rounds}};
  QJsonArray downloads;
  for (std::size_t i = 0; i < r.downloads.size(); ++i) {
    const DownloadRow& d = r.downloads[i];
    downloads.append(QJsonObject{{u"download"_s, static_cast<int>(i + 1)},
                                 {u"url"_s, d.url},
                                 {u"repetition"_s, d.repetition},
                                 {u"connect_ms"_s, d.connectMs},
                                 {u"receive_ms"_s, static_cast<double>(d.receiveMs)},
                                 {u"bytes"_s, d.bytes},
                                 {u"bytes_per_sec"_s, d.rate}});
  }
  o.insert(u"downloads"_s, downloads);
  if (estimated(r)) {
    o.insert(u"estimate"_s, QJsonObject{{u"kbps"_s, number(r.result.speed->kbps, 1)},
                                        {u"mbps"_s, number(r.result.speed->mbps, 3)}});
    o.insert(u"overhead_ms"_s, number(r.result.speed->overheadMs, 3));
  } else {
    o.insert(u"estimate"_s, QJsonValue());
    o.insert(u"overhead_ms"_s, QJsonValue());
  }
  const auto rate = [&](std::size_t i) {
    return QJsonObject{{u"download"_s, static_cast<int>(i + 1)}, {u"bytes_per_sec"_s, r.downloads[i].rate}};
  };
  const auto ex = extremes(r);
  o.insert(u"fastest"_s, ex ? QJsonValue(rate(ex->first)) : QJsonValue());
  o.insert(u"slowest"_s, ex ? QJsonValue(rate(ex->second)) : QJsonValue());
  QJsonObject outcome{{u"result"_s, resultName(r)}};
  if (const int code = outcomeCode(r); code != 0) {
    outcome.insert(r.result.outcome == Outcome::Ended ? u"test"_s : u"mark"_s, code);
  }
  if (r.stop == Stop::Finished && !r.result.status.isEmpty()) outcome.insert(u"status"_s, r.result.status);
  if (!outcomeText(r).isEmpty()) outcome.insert(u"text"_s, outcomeText(r));
  o.insert(u"outcome"_s, outcome);
  if (!r.logError.isEmpty()) o.insert(u"log_error"_s, r.logError);
  return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// One line per run under a header, RFC 4180 (CR LF): what a spreadsheet or an append-only file
// of runs wants. The downloads themselves are in the JSON.
QByteArray csv(const MeasureReport& r) {
  QByteArray out =
      "start,start_text,url1,url2,host,rounds,downloads,kbps,mbps,overhead_ms,fastest_bytes_per_sec,"
      "slowest_bytes_per_sec,result,code,text\r\n";
  const auto ex = extremes(r);
  const bool est = estimated(r);
  const auto fixed = [](double v, int decimals) { return formatFixed(v, decimals, u"."_s).toUtf8(); };
  const QList<QByteArray> fields = {
      r.started.isValid() ? isoDateTime(r.started).toUtf8() : QByteArray(),
      csvField(r.startedText),
      csvField(r.url1),
      csvField(r.url2),
      csvField(r.host),
      QByteArray::number(r.rounds),
      QByteArray::number(static_cast<qsizetype>(r.downloads.size())),
      est ? fixed(r.result.speed->kbps, 1) : QByteArray(),
      est ? fixed(r.result.speed->mbps, 3) : QByteArray(),
      est ? fixed(r.result.speed->overheadMs, 3) : QByteArray(),
      ex ? QByteArray::number(r.downloads[ex->first].rate) : QByteArray(),
      ex ? QByteArray::number(r.downloads[ex->second].rate) : QByteArray(),
      resultName(r).toUtf8(),
      outcomeCode(r) != 0 ? QByteArray::number(outcomeCode(r)) : QByteArray(),
      csvField(outcomeText(r)),
  };
  return out + fields.join(',') + "\r\n";
}

// Continuation lines of a multi-line text line up under the first.
QString indented(const QString& text) { return QString(text).replace(u'\n', u"\n          "_s); }

QByteArray text(const MeasureReport& r) {
  QString out;
  const auto field = [&](const QString& name, const QString& value) {
    out += name.leftJustified(10) + value + u'\n';
  };
  if (!r.startedText.isEmpty()) field(u"Start"_s, r.startedText);
  field(u"URL 1"_s, r.url1);
  field(u"URL 2"_s, r.url2);
  if (!r.host.isEmpty()) field(u"Host"_s, r.host);
  if (!r.downloads.empty()) {
    out += u"Download  URL  Connect ms  Receive ms       Bytes      Byte/s\n"_s;
    for (std::size_t i = 0; i < r.downloads.size(); ++i) {
      const DownloadRow& d = r.downloads[i];
      out += u"%1  %2  %3  %4  %5  %6\n"_s.arg(i + 1, 8)
                 .arg(d.url, 3)
                 .arg(d.connectMs, 10)
                 .arg(formatReceiveMs(d.receiveMs), 10)
                 .arg(d.bytes, 10)
                 .arg(d.rate, 10);
    }
  }
  if (estimated(r)) {
    field(u"Estimate"_s, r.kbpsText + u" kbps  "_s + r.mbpsText + u" Mbps"_s);
    field(u"Overhead"_s, QString::number(r.result.speed->overheadMs, 'f', 1) + u" ms per download"_s);
  }
  if (const auto ex = extremes(r)) {
    const auto rate = [&](std::size_t i) { return u"%1 byte/s (download %2)"_s.arg(r.downloads[i].rate).arg(i + 1); };
    field(u"Fastest"_s, rate(ex->first));
    field(u"Slowest"_s, rate(ex->second));
  }
  QString result = resultName(r);
  if (const int code = outcomeCode(r); code != 0) {
    result += (r.result.outcome == Outcome::Ended ? u" by test %1"_s : u" %1"_s).arg(code);
  }
  if (r.stop == Stop::Finished && !r.result.status.isEmpty()) result += u": "_s + r.result.status;
  field(u"Result"_s, result);
  if (!outcomeText(r).isEmpty()) out += QString(10, u' ') + indented(outcomeText(r)) + u'\n';
  if (!r.logError.isEmpty()) field(u"Log"_s, r.logError);
  return out.toUtf8();
}

}  // namespace

std::optional<Format> parseFormat(const QString& name) {
  if (name == u"text") return Format::Text;
  if (name == u"json") return Format::Json;
  if (name == u"csv") return Format::Csv;
  if (name == u"openmetrics") return Format::OpenMetrics;
  return std::nullopt;
}

QByteArray formatMeasureReport(const MeasureReport& report, Format format) {
  switch (format) {
    case Format::Json:
      return json(report);
    case Format::Csv:
      return csv(report);
    case Format::OpenMetrics:
      return openMetricsRun(report, QString());
    case Format::Text:
      break;
  }
  return text(report);
}

}  // namespace qv::cli
