/*
 * Renders one finished or stopped MeasureReport as plain text, compact JSON, CSV or OpenMetrics;
 * parseFormat maps the option name to a Format and formatMeasureReport dispatches on it. The
 * formats share a set of helpers so their figures agree: resultName, outcomeCode and outcomeText
 * describe how the run ended, estimated decides whether a speed is shown, extremes picks the
 * fastest and slowest rows, and bitsPerSecond derives SI bits from the displayed kbps. An upload
 * measured alongside hangs off uploadReport as a second MeasureReport. JSON writes it with the
 * same directionJson under "upload", text prints it through extraText, and CSV adds trailing
 * upload columns.
 */
#include "cli/report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

#include "cli/clitext.h"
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
  // With no rows there is nothing to rank: JSON then writes null, CSV leaves the fields empty and
  // the text omits both lines.
  if (r.downloads.empty()) return std::nullopt;
  // A download made again does not count; it sorts last either way.
  const auto byRate = [](const DownloadRow& a, const DownloadRow& b) {
    // Returning b.repeated makes a repeated row compare greater than any other, so min_element
    // picks one only when every row is repeated. For rates 100 (repeated), 200 and 300 the slowest
    // is 200.
    if (a.repeated != b.repeated) return b.repeated;
    return a.rate < b.rate;
  };
  const auto slow = std::min_element(r.downloads.begin(), r.downloads.end(), byRate);
  // The mirror ordering makes a repeated row compare smaller, so max_element also skips it unless
  // all rows are repeated. Ties resolve to the earliest row in both searches.
  const auto fast = std::max_element(r.downloads.begin(), r.downloads.end(), [&](const auto& a, const auto& b) {
    if (a.repeated != b.repeated) return a.repeated;
    return a.rate < b.rate;
  });
  // The pair is (fastest, slowest), in that order; every caller reads first as fastest.
  return std::pair{static_cast<std::size_t>(fast - r.downloads.begin()),
                   static_cast<std::size_t>(slow - r.downloads.begin())};
}

// All three conditions must hold. An interrupted or failed run that still carries a speed shows no
// estimate, and neither does a finished run whose kbps text is empty.
bool estimated(const MeasureReport& r) { return r.stop == Stop::Finished && !r.kbpsText.isEmpty() && r.result.speed; }

}  // namespace

// The stop state wins over the outcome: Refused and Error both print as "error". Only a finished
// run is named by its outcome, and there a Disturbed outcome prints as "refused".
QString resultName(const MeasureReport& r) {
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
  // A finished run whose outcome is still Running, or any value outside the listed ones, falls
  // through to here.
  return u"stopped"_s;
}

namespace {

// The test that ended the run, or the mark that a verdict gave it; 0 when neither.
int outcomeCode(const MeasureReport& r) {
  // Only a finished run carries a code. Ended reports the test that ended it, while Marked and
  // Disturbed report the mark.
  if (r.stop != Stop::Finished) return 0;
  if (r.result.outcome == Outcome::Ended) return r.result.test;
  if (r.result.outcome == Outcome::Marked || r.result.outcome == Outcome::Disturbed) return r.result.mark;
  return 0;
}

// A finished run speaks through its result message; any other stop shows the run's own error text.
QString outcomeText(const MeasureReport& r) { return r.stop == Stop::Finished ? userText(r.result.message) : r.error; }

QJsonValue number(double v, int decimals) {
  // The figures as the window rounds them, read back with a point whatever the locale.
  return formatFixed(v, decimals, u"."_s).toDouble();
}

// The window's kbps count 1024 bits to the kilobit; other tools count SI bits. From the kbps as
// shown (one decimal), so that the two figures agree exactly: kbps x 1024, itself one decimal.
double bitsPerSecond(double kbps) {
  // Example: 1234.56 kbps shows as "1234.6", and 1234.6 × 1024 gives 1264230.4 bit/s. Non-finite
  // values, such as an unbounded interval edge, pass through untouched.
  return std::isfinite(kbps) ? formatFixed(kbps, 1, u"."_s).toDouble() * 1024 : kbps;
}

std::optional<double> bitsOf(const MeasureReport* r) {
  // A null pointer (no upload) and a run without an estimate both give nullopt, which CSV writes
  // as an empty field.
  if (!r || !estimated(*r)) return std::nullopt;
  return bitsPerSecond(r->result.speed->kbps);
}

// The figures of one direction: the downloads' at the top, an upload's under "upload" (its rows are
// "transfers", each timed from connected to the server's answer).
void directionJson(const MeasureReport& r, QJsonObject& o, const QString& rowsKey, const QString& rowKey) {
  QJsonArray downloads;
  for (std::size_t i = 0; i < r.downloads.size(); ++i) {
    const DownloadRow& d = r.downloads[i];
    // Rows are numbered from 1 under rowKey ("download" or "transfer"), the same number the
    // fastest and slowest entries use. A negative ttfbMs means no first byte was timed and becomes
    // null.
    QJsonObject row{{rowKey, static_cast<int>(i + 1)},
                    {u"url"_s, d.url},
                    {u"repetition"_s, d.repetition},
                    {u"connect_ms"_s, d.connectMs},
                    {u"receive_ms"_s, static_cast<double>(d.receiveMs)},
                    {u"bytes"_s, static_cast<double>(d.bytes)},
                    {u"bytes_per_sec"_s, static_cast<double>(d.rate)},
                    {u"ttfb_ms"_s, d.ttfbMs >= 0 ? number(d.ttfbMs, 3) : QJsonValue()},
                    {u"address"_s, d.address}};
    if (d.stall) row.insert(u"stall_ms"_s, number(d.stall->gapMs, 1));
    if (d.repeated) row.insert(u"repeated"_s, true);
    downloads.append(row);
  }
  o.insert(rowsKey, downloads);
  // "mode" is written for the download direction only; the upload object never carries it.
  if (!r.upload) o.insert(u"mode"_s, r.oneUrl ? u"one_url"_s : u"two_urls"_s);
  if (r.oneUrl) {
    o.insert(u"sizes"_s, QJsonObject{{u"large"_s, static_cast<double>(r.plannedLarge)},
                                     {u"small"_s, static_cast<double>(r.plannedSmall)},
                                     {u"fitted"_s, r.sizesFitted}});
  }
  // The probe object appears only when a probe ran. Its settled figures are added only when
  // computed, and the burst fields only when a burst was seen.
  if (r.probe) {
    QJsonObject probe{{u"bytes"_s, static_cast<double>(r.probe->bytes)},
                      {u"ms"_s, number(r.probe->ms, 3)},
                      {u"ttfb_ms"_s, r.probe->ttfbMs >= 0 ? number(r.probe->ttfbMs, 3) : QJsonValue()}};
    if (r.probe->figures) {
      probe.insert(u"settled_bytes_per_sec"_s, number(r.probe->figures->bytesPerSec, 0));
      probe.insert(u"ramp_bytes"_s, static_cast<double>(r.probe->figures->rampBytes));
      probe.insert(u"ramp_ms"_s, number(r.probe->figures->rampMs, 3));
      probe.insert(u"settled"_s, r.probe->figures->settled);
      probe.insert(u"unsteady"_s, r.probe->figures->unsteady);
      if (r.probe->figures->burstBytes > 0) {
        probe.insert(u"burst_bytes"_s, static_cast<double>(r.probe->figures->burstBytes));
        probe.insert(u"burst_bytes_per_sec"_s, number(r.probe->figures->burstBytesPerSec, 0));
      }
    }
    o.insert(u"probe"_s, probe);
  }
  o.insert(u"bytes_moved"_s, static_cast<double>(r.bytesMoved));
  // An unknown server address gives null rather than an object with empty fields.
  o.insert(u"server"_s, r.serverAddress.isEmpty()
                            ? QJsonValue()
                            : QJsonValue(QJsonObject{{u"address"_s, r.serverAddress}, {u"family"_s, r.addressFamily}}));
  if (!r.upload) o.insert(u"latency_ms"_s, r.latencyMs ? number(*r.latencyMs, 3) : QJsonValue());
  // estimate and overhead_ms are always present, both as figures or both as null, so a reader can
  // test either one.
  if (estimated(r)) {
    o.insert(u"estimate"_s, QJsonObject{{u"kbps"_s, number(r.result.speed->kbps, 1)},
                                        {u"mbps"_s, number(r.result.speed->mbps, 3)},
                                        {u"bits_per_second"_s, number(bitsPerSecond(r.result.speed->kbps), 1)}});
    o.insert(u"overhead_ms"_s, number(r.result.speed->overheadMs, 3));
  } else {
    o.insert(u"estimate"_s, QJsonValue());
    o.insert(u"overhead_ms"_s, QJsonValue());
  }
  // Either bound may be infinite when the fit cannot close that side. bound writes such a side as
  // null, and the Mbps figures divide the same 1024-based kbps.
  if (r.interval) {
    const auto bound = [](double kbps, int decimals) {
      return std::isfinite(kbps) ? number(kbps, decimals) : QJsonValue();
    };
    o.insert(u"interval"_s, QJsonObject{{u"level"_s, r.interval->level},
                                        {u"method"_s, u"fit of receive time on size, Welch's t"_s},
                                        {u"low_kbps"_s, bound(r.interval->lowKbps, 1)},
                                        {u"high_kbps"_s, bound(r.interval->highKbps, 1)},
                                        {u"low_mbps"_s, bound(r.interval->lowKbps / 1024, 3)},
                                        {u"high_mbps"_s, bound(r.interval->highKbps / 1024, 3)},
                                        {u"half_width_percent"_s, bound(r.interval->halfWidthPercent, 2)},
                                        {u"low_bits_per_second"_s, bound(bitsPerSecond(r.interval->lowKbps), 1)},
                                        {u"high_bits_per_second"_s, bound(bitsPerSecond(r.interval->highKbps), 1)}});
  } else {
    o.insert(u"interval"_s, QJsonValue());
  }
  QJsonArray warnings;
  for (const RunWarning& w : r.warnings) warnings.append(QJsonObject{{u"code"_s, w.code}, {u"text"_s, w.text}});
  o.insert(u"warnings"_s, warnings);
  const auto rate = [&](std::size_t i) {
    return QJsonObject{{rowKey, static_cast<int>(i + 1)},
                       {u"bytes_per_sec"_s, static_cast<double>(r.downloads[i].rate)}};
  };
  const auto ex = extremes(r);
  o.insert(u"fastest"_s, ex ? QJsonValue(rate(ex->first)) : QJsonValue());
  o.insert(u"slowest"_s, ex ? QJsonValue(rate(ex->second)) : QJsonValue());
  QJsonObject outcome{{u"result"_s, resultName(r)}};
  if (const int code = outcomeCode(r); code != 0) {
    // The key tells which kind of code this is: "test" for a run that ended, "mark" for a marked
    // or refused one.
    outcome.insert(r.result.outcome == Outcome::Ended ? u"test"_s : u"mark"_s, code);
  }
  // The rule and status belong to a finished run only; a stopped run's text already explains it.
  if (r.stop == Stop::Finished && !r.heldBackBy.isEmpty()) outcome.insert(u"rule"_s, r.heldBackBy);
  if (r.stop == Stop::Finished && !r.result.status.isEmpty()) outcome.insert(u"status"_s, userText(r.result.status));
  if (!outcomeText(r).isEmpty()) outcome.insert(u"text"_s, outcomeText(r));
  o.insert(u"outcome"_s, outcome);
  if (!r.logError.isEmpty()) o.insert(u"log_error"_s, r.logError);
}

QByteArray json(const MeasureReport& r) {
  // An upload-only run blanks url1 and url2 to empty strings, and a missing start time becomes
  // null.
  QJsonObject o{{u"schema"_s, kJsonSchema},
                {u"start"_s, r.started.isValid() ? QJsonValue(isoDateTime(r.started)) : QJsonValue()},
                {u"start_text"_s, r.startedText},
                {u"url1"_s, r.uploadOnly ? QString() : r.url1},
                {u"url2"_s, r.uploadOnly ? QString() : r.url2},
                {u"final_url"_s, r.finalUrl1.isEmpty() ? QJsonValue() : QJsonValue(r.finalUrl1)},
                {u"host"_s, r.host},
                {u"rounds"_s, r.rounds}};
  // The download figures go at the top level of the object; the upload repeats the same layout
  // under "upload", with its rows called transfers.
  directionJson(r, o, u"downloads"_s, u"download"_s);
  if (r.uploadReport) {
    const MeasureReport& u = *r.uploadReport;
    // uploadPost selects POST; otherwise the upload used PUT.
    QJsonObject up{{u"url"_s, u.url1}, {u"method"_s, u.uploadPost ? u"POST"_s : u"PUT"_s}};
    directionJson(u, up, u"transfers"_s, u"transfer"_s);
    o.insert(u"upload"_s, up);
  }
  // latencyFigures is computed from the whole report. Latencies keep three decimals and
  // responsiveness one, and each is null when absent.
  const LatencyFigures l = latencyFigures(r);
  const auto ms = [](const std::optional<double>& v) { return v ? number(*v, 3) : QJsonValue(); };
  o.insert(u"latency"_s, QJsonObject{{u"idle_ms"_s, ms(l.idleMs)},
                                     {u"jitter_ms"_s, ms(l.jitterMs)},
                                     {u"idle_samples"_s, l.idleSamples},
                                     {u"probe_lost"_s, l.probeLost},
                                     {u"loaded_download_ms"_s, ms(l.loadedDownloadMs)},
                                     {u"loaded_download_p90_ms"_s, ms(l.loadedDownloadP90Ms)},
                                     {u"loaded_upload_ms"_s, ms(l.loadedUploadMs)},
                                     {u"loaded_upload_p90_ms"_s, ms(l.loadedUploadP90Ms)}});
  const auto rpm = [](const std::optional<double>& v) { return v ? number(*v, 1) : QJsonValue(); };
  o.insert(u"responsiveness"_s,
           QJsonObject{{u"download_rpm"_s, rpm(l.downloadRpm)}, {u"upload_rpm"_s, rpm(l.uploadRpm)}});
  // Compact output plus a trailing newline keeps one report on one line.
  return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QString warningCodes(const MeasureReport& r) {
  QStringList codes;
  // Only the codes are kept, joined by single spaces; no warnings gives an empty string.
  for (const RunWarning& w : r.warnings) codes << w.code;
  return codes.join(u' ');
}

// One line per run under a header, RFC 4180 (CR LF): what a spreadsheet or an append-only file
// of runs wants. The downloads themselves are in the JSON.
QByteArray csv(const MeasureReport& r) {
  // The header is written with every row, and its 36 names must stay in the same order as the 26
  // fields below plus the 10 appended after them. A new column has to be added at the same
  // position in both.
  QByteArray out =
      "start,start_text,url1,url2,host,rounds,downloads,kbps,mbps,overhead_ms,fastest_bytes_per_sec,"
      "slowest_bytes_per_sec,result,code,text,latency_ms,interval_low_kbps,interval_high_kbps,server_address,"
      "address_family,bytes_moved,warnings,bits_per_second,interval_low_bits_per_second,"
      "interval_high_bits_per_second,final_url,upload_kbps,upload_bits_per_second,"
      "upload_interval_low_bits_per_second,upload_interval_high_bits_per_second,idle_latency_ms,jitter_ms,"
      "loaded_download_ms,loaded_upload_ms,download_rpm,upload_rpm\r\n";
  const auto ex = extremes(r);
  const bool est = estimated(r);
  const auto fixed = [](double v, int decimals) { return formatFixed(v, decimals, u"."_s).toUtf8(); };
  // Free text goes through csvField, while numbers, the time and the result name are written bare.
  // A missing figure leaves an empty field, never a zero.
  QList<QByteArray> fields = {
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
      r.latencyMs ? fixed(*r.latencyMs, 3) : QByteArray(),
      r.interval && std::isfinite(r.interval->lowKbps) ? fixed(r.interval->lowKbps, 1) : QByteArray(),
      r.interval && std::isfinite(r.interval->highKbps) ? fixed(r.interval->highKbps, 1) : QByteArray(),
      csvField(r.serverAddress),
      csvField(r.addressFamily),
      QByteArray::number(r.bytesMoved),
      csvField(warningCodes(r)),
      est ? fixed(bitsPerSecond(r.result.speed->kbps), 1) : QByteArray(),
      r.interval && std::isfinite(r.interval->lowKbps) ? fixed(bitsPerSecond(r.interval->lowKbps), 1) : QByteArray(),
      r.interval && std::isfinite(r.interval->highKbps) ? fixed(bitsPerSecond(r.interval->highKbps), 1) : QByteArray(),
      csvField(r.finalUrl1),
  };
  // The upload may be absent. upEst guards every dereference of u, and upIn also needs an
  // estimate, so an interval without an estimate still leaves its columns empty.
  const MeasureReport* u = r.uploadReport.get();
  const bool upEst = u && estimated(*u);
  const bool upIn = upEst && u->interval;
  const LatencyFigures l = latencyFigures(r);
  const auto opt = [&](const std::optional<double>& v, int decimals) { return v ? fixed(*v, decimals) : QByteArray(); };
  fields.append({
      upEst ? fixed(u->result.speed->kbps, 1) : QByteArray(),
      opt(bitsOf(u), 1),
      upIn && std::isfinite(u->interval->lowKbps) ? fixed(bitsPerSecond(u->interval->lowKbps), 1) : QByteArray(),
      upIn && std::isfinite(u->interval->highKbps) ? fixed(bitsPerSecond(u->interval->highKbps), 1) : QByteArray(),
      opt(l.idleMs, 3),
      opt(l.jitterMs, 3),
      opt(l.loadedDownloadMs, 3),
      opt(l.loadedUploadMs, 3),
      opt(l.downloadRpm, 1),
      opt(l.uploadRpm, 1),
  });
  // Output is the header line and the one data line, each ending in CR LF.
  return out + fields.join(',') + "\r\n";
}

// Columns a label takes on a terminal: a Japanese character takes two.
int columns(const QString& text) {
  // Each UTF-16 unit counts as one column, or two inside the listed ranges. For example, "Start"
  // takes 5 columns.
  int n = 0;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    n += (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3) ||
                 (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6)
             ? 2
             : 1;
  }
  return n;
}

// Continuation lines of a multi-line text line up under the first.
QString indented(const QString& text) { return QString(text).replace(u'\n', u"\n          "_s); }

QString directionText(const MeasureReport& r) {
  QString out;
  const auto field = [&](const QString& name, const QString& value) {
    // Labels are padded to 10 columns, so values start in column 11. "URL 1" gets 5 spaces, and a
    // label of 10 or more columns gets none.
    out += name + QString(std::max(0, 10 - columns(name)), u' ') + value + u'\n';
  };
  if (!r.startedText.isEmpty()) field(CliText::tr("Start"), r.startedText);
  if (r.oneUrl) {
    field(u"URL"_s, r.url1);
  } else {
    field(CliText::tr("URL 1"), r.url1);
    field(CliText::tr("URL 2"), r.url2);
  }
  // Where a redirect led: the downloads after the first went there.
  if (r.oneUrl && !r.finalUrl1.isEmpty()) field(CliText::tr("Final URL"), r.finalUrl1);
  if (!r.oneUrl && !r.finalUrl1.isEmpty()) field(CliText::tr("Final 1"), r.finalUrl1);
  if (!r.oneUrl && !r.finalUrl2.isEmpty()) field(CliText::tr("Final 2"), r.finalUrl2);
  if (!r.host.isEmpty()) field(CliText::tr("Host"), r.host);
  if (!r.serverAddress.isEmpty()) field(CliText::tr("Server"), r.serverAddress + u" ("_s + r.addressFamily + u')');
  if (r.probe) {
    // The probe time is shown in whole milliseconds.
    QString probe = CliText::tr("%1 bytes in %2 ms").arg(r.probe->bytes).arg(r.probe->ms, 0, 'f', 0);
    if (r.probe->figures) {
      probe += CliText::tr(", settled at %1 byte/s after %2 bytes")
                   .arg(r.probe->figures->bytesPerSec, 0, 'f', 0)
                   .arg(r.probe->figures->rampBytes);
    }
    field(CliText::tr("Probe"), probe);
  }
  if (r.oneUrl && r.plannedLarge > 0) {
    field(CliText::tr("Sizes"), CliText::tr("large %1, small %2 bytes (%3)")
                                    .arg(r.plannedLarge)
                                    .arg(r.plannedSmall)
                                    .arg(r.sizesFitted ? CliText::tr("fitted to the line") : CliText::tr("as given")));
  }
  if (!r.downloads.empty()) {
    // The header's column widths match the field widths in the row format below (8, 3, 10, 7, 10,
    // 10, 10 with two-space gaps), and positive widths right-align the values.
    out += CliText::tr("Download  URL  Connect ms  TTFB ms  Receive ms       Bytes      Byte/s\n");
    for (std::size_t i = 0; i < r.downloads.size(); ++i) {
      const DownloadRow& d = r.downloads[i];
      out += u"%1  %2  %3  %4  %5  %6  %7\n"_s.arg(i + 1, 8)
                 .arg(d.url, 3)
                 .arg(d.connectMs, 10)
                 .arg(d.ttfbMs >= 0 ? QString::number(d.ttfbMs, 'f', 1) : u"-"_s, 7)
                 .arg(formatReceiveMs(d.receiveMs), 10)
                 .arg(d.bytes, 10)
                 .arg(d.rate, 10);
      // out.size() - 1 is the row's trailing newline, so the note lands at the end of that same
      // row.
      if (d.repeated) out.insert(out.size() - 1, CliText::tr("  (stalled: made again)"));
    }
  }
  if (estimated(r)) {
    // Beside the window's 1024-based figures, megabits of 10^6 bits as other tools count them.
    const auto megabits = [](double kbps) { return formatFixed(bitsPerSecond(kbps) / 1e6, 2, u"."_s); };
    field(CliText::tr("Estimate"),
          r.kbpsText + u" kbps  "_s + r.mbpsText + u" Mbps  ("_s + megabits(r.result.speed->kbps) + u" Mbit/s)"_s);
    if (r.interval) {
      // An infinite edge prints as "unbounded" and an infinite half-width as ∞, in place of a
      // number.
      const auto bound = [](double kbps, const auto& format) {
        return std::isfinite(kbps) ? format(kbps) : CliText::tr("unbounded");
      };
      const auto kbps = [](double v) { return formatFixed(v, 1, u"."_s); };
      field(CliText::tr("Interval"),
            CliText::tr("%1 to %2 kbps (95 %, ±%3 %)  (%4 to %5 Mbit/s)")
                .arg(bound(r.interval->lowKbps, kbps), bound(r.interval->highKbps, kbps),
                     std::isfinite(r.interval->halfWidthPercent) ? QString::number(r.interval->halfWidthPercent, 'f', 1)
                                                                 : u"∞"_s,
                     bound(r.interval->lowKbps, megabits), bound(r.interval->highKbps, megabits)));
    }
    field(CliText::tr("Overhead"),
          QString::number(r.result.speed->overheadMs, 'f', 1) + CliText::tr(" ms per download"));
  }
  if (r.latencyMs)
    field(CliText::tr("Latency"),
          QString::number(*r.latencyMs, 'f', 1) + CliText::tr(" ms (median time to first byte)"));
  if (r.bytesMoved > 0) field(CliText::tr("Moved"), CliText::tr("%1 bytes").arg(r.bytesMoved));
  for (const RunWarning& w : r.warnings) field(CliText::tr("Warning"), w.text);
  if (const auto ex = extremes(r)) {
    const auto rate = [&](std::size_t i) {
      return CliText::tr("%1 byte/s (download %2)").arg(r.downloads[i].rate).arg(i + 1);
    };
    field(CliText::tr("Fastest"), rate(ex->first));
    field(CliText::tr("Slowest"), rate(ex->second));
  }
  // Built the same way as resultText, except the outcome text goes on its own line indented under
  // the value column.
  QString result = resultName(r);
  if (const int code = outcomeCode(r); code != 0) {
    // Example: an Ended run stopped by test 3 reads "ended by test 3", and a Marked run with mark
    // 2 reads "marked 2".
    result += (r.result.outcome == Outcome::Ended ? CliText::tr(" by test %1") : u" %1"_s).arg(code);
  }
  if (r.stop == Stop::Finished && !r.heldBackBy.isEmpty()) result += u" ("_s + r.heldBackBy + u')';
  if (r.stop == Stop::Finished && !r.result.status.isEmpty()) result += u": "_s + userText(r.result.status);
  field(CliText::tr("Result"), result);
  if (!outcomeText(r).isEmpty()) out += QString(10, u' ') + indented(outcomeText(r)) + u'\n';
  if (!r.logError.isEmpty()) field(CliText::tr("Log"), r.logError);
  return out;
}

// Used for the upload's result line. A multi-line result is indented by extraText's field, since
// it replaces each newline.
QString resultText(const MeasureReport& r) {
  QString result = resultName(r);
  if (const int code = outcomeCode(r); code != 0) {
    result += (r.result.outcome == Outcome::Ended ? CliText::tr(" by test %1") : u" %1"_s).arg(code);
  }
  if (r.stop == Stop::Finished && !r.heldBackBy.isEmpty()) result += u" ("_s + r.heldBackBy + u')';
  if (r.stop == Stop::Finished && !r.result.status.isEmpty()) result += u": "_s + userText(r.result.status);
  if (!outcomeText(r).isEmpty()) result += u'\n' + outcomeText(r);
  return result;
}

// The upload's and the latency's lines, their names wider than the downloads'.
QString extraText(const MeasureReport& r) {
  QString out;
  const auto field = [&](const QString& name, const QString& value) {
    // These labels are padded to 18 columns with at least two spaces, and every continuation line
    // of a value is indented by 18 to match.
    out += name + QString(std::max(2, 18 - columns(name)), u' ') +
           QString(value).replace(u'\n', u"\n"_s + QString(18, u' ')) + u'\n';
  };
  const auto megabits = [](double kbps) { return formatFixed(bitsPerSecond(kbps) / 1e6, 2, u"."_s); };
  if (const MeasureReport* u = r.uploadReport.get()) {
    field(CliText::tr("Upload URL"), u->url1);
    if (u->plannedLarge > 0) {
      field(CliText::tr("Upload sizes"),
            CliText::tr("large %1, small %2 bytes (%3)")
                .arg(u->plannedLarge)
                .arg(u->plannedSmall)
                .arg(u->sizesFitted ? CliText::tr("fitted to the line") : CliText::tr("as given")));
    }
    if (estimated(*u)) {
      field(CliText::tr("Upload estimate"),
            u->kbpsText + u" kbps  "_s + u->mbpsText + u" Mbps  ("_s + megabits(u->result.speed->kbps) + u" Mbit/s)"_s);
      // The upload interval is shown only when its high edge is finite; otherwise no interval line
      // appears.
      if (u->interval && std::isfinite(u->interval->highKbps)) {
        field(
            CliText::tr("Upload interval"),
            CliText::tr("%1 to %2 Mbit/s (95 %)").arg(megabits(u->interval->lowKbps), megabits(u->interval->highKbps)));
      }
    }
    if (u->bytesMoved > 0) field(CliText::tr("Upload moved"), CliText::tr("%1 bytes").arg(u->bytesMoved));
    for (const RunWarning& w : u->warnings) field(CliText::tr("Upload warning"), w.text);
    field(CliText::tr("Upload result"), resultText(*u));
  }
  const LatencyFigures l = latencyFigures(r);
  const auto ms = [](double v) { return QString::number(v, 'f', 1) + CliText::tr(" ms"); };
  // jitterMs is read whenever idleMs is present, so the two are expected to come together. When
  // every probe was lost there is no median, only the count.
  if (l.idleMs) {
    field(CliText::tr("Idle latency"),
          ms(*l.idleMs) + CliText::tr(" (median handshake of %1 probes, %2 lost)").arg(l.idleSamples).arg(l.probeLost));
    field(CliText::tr("Jitter"), ms(*l.jitterMs));
  } else if (l.probeLost > 0) {
    field(CliText::tr("Idle latency"), CliText::tr("all %1 probes lost").arg(l.probeLost));
  }
  if (l.loadedDownloadMs) {
    field(CliText::tr("Loaded latency"),
          CliText::tr("download %1 (90 %: %2)").arg(ms(*l.loadedDownloadMs), ms(*l.loadedDownloadP90Ms)));
  }
  if (l.loadedUploadMs) {
    // When the download line was printed, the upload line gets an empty label and sits under it.
    // Its 18 spaces of padding align it with the value above.
    field(l.loadedDownloadMs ? QString() : CliText::tr("Loaded latency"),
          CliText::tr("upload %1 (90 %: %2)").arg(ms(*l.loadedUploadMs), ms(*l.loadedUploadP90Ms)));
  }
  QStringList rpm;
  // RPM figures are rounded to whole numbers.
  if (l.downloadRpm) rpm << CliText::tr("download %1 RPM").arg(*l.downloadRpm, 0, 'f', 0);
  if (l.uploadRpm) rpm << CliText::tr("upload %1 RPM").arg(*l.uploadRpm, 0, 'f', 0);
  if (!rpm.isEmpty()) field(CliText::tr("Responsiveness"), rpm.join(u", "_s));
  return out;
}

QByteArray text(const MeasureReport& r) {
  // An upload-only run skips the download block; the upload and latency lines always follow.
  return ((r.uploadOnly ? QString() : directionText(r)) + extraText(r)).toUtf8();
}

}  // namespace

std::optional<Format> parseFormat(const QString& name) {
  // Matching is exact and case-sensitive; any other name gives nullopt.
  if (name == u"text") return Format::Text;
  if (name == u"json") return Format::Json;
  if (name == u"csv") return Format::Csv;
  if (name == u"openmetrics") return Format::OpenMetrics;
  return std::nullopt;
}

// Text is the fallback for Format::Text and for any value outside the listed cases.
QByteArray formatMeasureReport(const MeasureReport& report, Format format) {
  switch (format) {
    case Format::Json: return json(report);
    case Format::Csv: return csv(report);
    case Format::OpenMetrics: return openMetricsRun(report, QString());
    case Format::Text: break;
  }
  return text(report);
}

}  // namespace qv::cli
