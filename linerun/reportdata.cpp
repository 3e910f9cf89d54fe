// The machine-readable outputs: one JSON object per run, CSV.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "history/historyexport.h"
#include "linerun/report.h"
#include "linerun/reportcapacity.h"
#include "linerun/reportparts.h"
#include "measure/estimate.h"

using namespace Qt::StringLiterals;

namespace qv::cli {
namespace {

using Outcome = RunResult::Outcome;
using Stop = DirectionReport::Stop;

QJsonValue number(double v, int decimals) {
  // The figures as the window rounds them, read back with a point whatever the locale.
  return formatFixed(v, decimals, u"."_s).toDouble();
}

// The direction's estimate in bits per second, or nothing when there is no direction or no
// estimate; feeds the CSV's upload bits column.
std::optional<double> bitsOf(const DirectionReport* r) {
  if (!r || !estimated(*r)) return std::nullopt;
  return bitsPerSecond(r->result.speed->kbps);
}

// The figures of one direction: the downloads' at the top, an upload's under "upload" (its rows are
// "transfers", each timed from connected to the server's answer).
QJsonObject outcomeJson(const DirectionReport& r) {
  // result is always present; test or mark, rule, status and text are added only when they have a
  // value.
  QJsonObject outcome{{u"result"_s, resultName(r)}};
  if (const int code = outcomeCode(r); code != 0) {
    // outcomeCode is non-zero only for Ended (the test) or Marked and Disturbed (the mark), so the
    // key follows the outcome.
    outcome.insert(r.result.outcome == Outcome::Ended ? u"test"_s : u"mark"_s, code);
  }
  // A run that did not finish gets no rule or status whatever its result fields hold; its text is
  // the error instead, through outcomeText.
  if (r.stop == Stop::Finished && !r.heldBackBy.isEmpty()) outcome.insert(u"rule"_s, r.heldBackBy);
  if (r.stop == Stop::Finished && !r.result.status.isEmpty()) outcome.insert(u"status"_s, userText(r.result.status));
  if (!outcomeText(r).isEmpty()) outcome.insert(u"text"_s, outcomeText(r));
  return outcome;
}

// Fills o with one direction's keys; rowsKey and rowKey let the same code write
// "downloads"/"download" at the top level and "transfers"/"transfer" under "upload".
void directionJson(const DirectionReport& r, QJsonObject& o, const QString& rowsKey, const QString& rowKey) {
  QJsonArray downloads;
  for (std::size_t i = 0; i < r.transfers.size(); ++i) {
    const DownloadRow& d = r.transfers[i];
    // Rows are numbered from 1 in transfer order, the numbers fastest and slowest refer to. Byte
    // counts go in as doubles, exact up to 2^53, and a negative ttfb is written as null.
    QJsonObject row{{rowKey, static_cast<int>(i + 1)},
                    {u"url"_s, d.url},
                    {u"repetition"_s, d.repetition},
                    {u"connect_ms"_s, d.connectMs},
                    {u"receive_ms"_s, static_cast<double>(d.receiveMs)},
                    {u"bytes"_s, static_cast<double>(d.bytes)},
                    {u"bytes_per_sec"_s, static_cast<double>(d.rate)},
                    {u"ttfb_ms"_s, d.ttfbMs >= 0 ? number(d.ttfbMs, 3) : QJsonValue()},
                    {u"address"_s, d.address}};
    // stall_ms and repeated appear only on rows that have them, so an absent key means no stall or
    // not repeated.
    if (d.stall) row.insert(u"stall_ms"_s, number(d.stall->gapMs, 1));
    if (d.repeated) row.insert(u"repeated"_s, true);
    downloads.append(row);
  }
  o.insert(rowsKey, downloads);
  // Only downloads have a mode; the sizes block appears for one-URL runs in either direction.
  if (!r.upload) o.insert(u"mode"_s, r.oneUrl ? u"one_url"_s : u"two_urls"_s);
  if (r.oneUrl) {
    o.insert(u"sizes"_s, QJsonObject{{u"large"_s, static_cast<double>(r.plannedLarge)},
                                     {u"small"_s, static_cast<double>(r.plannedSmall)},
                                     {u"fitted"_s, r.sizesFitted}});
  }
  // probe is left out entirely when there was none; its settled figures appear only when the probe
  // yielded them, and the burst pair only when a burst was seen (burstBytes > 0).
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
  // The direction's own bytes; at the top level reportJson overwrites this with the whole line's,
  // while under "upload" it stays the upload's.
  o.insert(u"bytes_moved"_s, static_cast<double>(r.bytes.total()));
  o.insert(u"server"_s, r.serverAddress.isEmpty()
                            ? QJsonValue()
                            : QJsonValue(QJsonObject{{u"address"_s, r.serverAddress}, {u"family"_s, r.addressFamily}}));
  if (!r.upload) o.insert(u"latency_ms"_s, r.latencyMs ? number(*r.latencyMs, 3) : QJsonValue());
  // Both keys are written either way, as null without an estimate, so every object has them; kbps
  // and mbps are the estimate's own, bits_per_second derived through bitsPerSecond.
  if (estimated(r)) {
    o.insert(u"estimate"_s, QJsonObject{{u"kbps"_s, number(r.result.speed->kbps, 1)},
                                        {u"mbps"_s, number(r.result.speed->mbps, 3)},
                                        {u"bits_per_second"_s, number(bitsPerSecond(r.result.speed->kbps), 1)}});
    o.insert(u"overhead_ms"_s, number(r.result.speed->overheadMs, 3));
  } else {
    o.insert(u"estimate"_s, QJsonValue());
    o.insert(u"overhead_ms"_s, QJsonValue());
  }
  o.insert(u"capacity"_s, capacityJson(&r));
  o.insert(u"loss_percent"_s, lossJson(&r));
  if (r.interval) {
    // A bound that is infinite or NaN becomes null, as JSON has no such numbers; the mbps bounds
    // divide kbps by 1024, 2048 kbps giving 2.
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
  // warnings is always an array, empty when the run gave none.
  QJsonArray warnings;
  for (const RunWarning& w : r.warnings) warnings.append(QJsonObject{{u"code"_s, w.code}, {u"text"_s, w.text}});
  o.insert(u"warnings"_s, warnings);
  const auto rate = [&](std::size_t i) {
    return QJsonObject{{rowKey, static_cast<int>(i + 1)},
                       {u"bytes_per_sec"_s, static_cast<double>(r.transfers[i].rate)}};
  };
  // ex->first is the fastest row's index and ex->second the slowest's (extremes); without rows
  // both keys are null.
  const auto ex = extremes(r);
  o.insert(u"fastest"_s, ex ? QJsonValue(rate(ex->first)) : QJsonValue());
  o.insert(u"slowest"_s, ex ? QJsonValue(rate(ex->second)) : QJsonValue());
  o.insert(u"outcome"_s, outcomeJson(r));
}

// A line without downloads keeps the downloads' figures as null, so that a reader finds every
// key; its outcome is the upload's.
void absentDownloadsJson(const DirectionReport& upload, QJsonObject& o) {
  // These are the downloads' scalar keys; warnings becomes an empty array, so its type is the same
  // on every line.
  for (const QString& key : {u"mode"_s, u"server"_s, u"latency_ms"_s, u"estimate"_s, u"overhead_ms"_s, u"interval"_s,
                             u"fastest"_s, u"slowest"_s}) {
    o.insert(key, QJsonValue());
  }
  o.insert(u"warnings"_s, QJsonArray());
  o.insert(u"outcome"_s, outcomeJson(upload));
}

}  // namespace

// start, host and rounds come from r.first(), the URLs from the download direction when there is
// one; then come the download keys, the line's byte totals, the upload object and the latency and
// responsiveness blocks.
QByteArray reportJson(const LineReport& r) {
  const DirectionReport& first = r.first();
  const DirectionReport* down = r.download ? &*r.download : nullptr;
  QJsonObject o{{u"schema"_s, kJsonSchema},
                {u"start"_s, first.started.isValid() ? QJsonValue(isoDateTime(first.started)) : QJsonValue()},
                {u"start_text"_s, first.startedText},
                {u"url1"_s, down ? down->url1 : QString()},
                {u"url2"_s, down ? down->url2 : QString()},
                {u"final_url"_s, !down || down->finalUrl1.isEmpty() ? QJsonValue() : QJsonValue(down->finalUrl1)},
                {u"host"_s, first.host},
                {u"rounds"_s, first.rounds}};
  if (down) {
    directionJson(*down, o, u"downloads"_s, u"download"_s);
  } else {
    absentDownloadsJson(first, o);
  }
  // Everything the line moved, and each way: received from the servers and sent to them.
  const WireBytes bytes = r.bytes();
  // Inserted after directionJson, so the line's total replaces the download direction's own
  // bytes_moved.
  o.insert(u"bytes_moved"_s, static_cast<double>(bytes.total()));
  o.insert(u"bytes_moved_download"_s, static_cast<double>(bytes.received));
  o.insert(u"bytes_moved_upload"_s, static_cast<double>(bytes.sent));
  if (!r.logError.isEmpty()) o.insert(u"log_error"_s, r.logError);
  if (r.upload) {
    const DirectionReport& u = *r.upload;
    // The upload's keys live in an object of their own, with its URL and whether it used POST or
    // PUT.
    QJsonObject up{{u"url"_s, u.url1}, {u"method"_s, u.uploadPost ? u"POST"_s : u"PUT"_s}};
    directionJson(u, up, u"transfers"_s, u"transfer"_s);
    o.insert(u"upload"_s, up);
  }
  const LatencyFigures l = latencyFigures(r);
  // Every latency figure is a key even when missing (null); the sample and lost-probe counts are
  // plain integers.
  const auto ms = [](const std::optional<double>& v) { return v ? number(*v, 3) : QJsonValue(); };
  o.insert(u"latency"_s, QJsonObject{{u"idle_ms"_s, ms(l.idleMs)},
                                     {u"jitter_ms"_s, ms(l.jitterMs)},
                                     {u"idle_samples"_s, l.idleSamples},
                                     {u"probe_lost"_s, l.probeLost},
                                     {u"idle_queued"_s, l.idleQueued},
                                     {u"loaded_download_ms"_s, ms(l.loadedDownloadMs)},
                                     {u"loaded_download_p90_ms"_s, ms(l.loadedDownloadP90Ms)},
                                     {u"loaded_upload_ms"_s, ms(l.loadedUploadMs)},
                                     {u"loaded_upload_p90_ms"_s, ms(l.loadedUploadP90Ms)},
                                     {u"loaded_probes_lost"_s, loadedProbesLost(r)}});
  const auto rpm = [](const std::optional<double>& v) { return v ? number(*v, 1) : QJsonValue(); };
  // download_rpm and upload_rpm come from latencyFigures, the nested objects from each direction's
  // capacity phase (responsivenessJson); a missing upload gives null.
  o.insert(u"responsiveness"_s, QJsonObject{{u"download_rpm"_s, rpm(l.downloadRpm)},
                                            {u"upload_rpm"_s, rpm(l.uploadRpm)},
                                            {u"download"_s, responsivenessJson(down)},
                                            {u"upload"_s, responsivenessJson(r.upload ? &*r.upload : nullptr)}});
  // Compact keeps the object on one line, and the newline ends the JSON-lines record.
  return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

namespace {

// Space-separated, so the CSV gets one cell however many warnings there are; no warnings give an
// empty cell.
QString warningCodes(const DirectionReport& r) {
  QStringList codes;
  for (const RunWarning& w : r.warnings) codes << w.code;
  return codes.join(u' ');
}

// One line per run under a header, RFC 4180 (CR LF): what a spreadsheet or an append-only file
// of runs wants. The downloads themselves are in the JSON.
}  // namespace

// Writes the header and exactly one row. The cells must follow the header's order: the first 26
// columns, then 12 upload and latency ones, then the 9 of capacityCsvHeader, so a new column needs
// its header name and its field at the same place.
QByteArray reportCsv(const LineReport& line) {
  QByteArray out =
      "start,start_text,url1,url2,host,rounds,downloads,kbps,mbps,overhead_ms,fastest_bytes_per_sec,"
      "slowest_bytes_per_sec,result,code,text,latency_ms,interval_low_kbps,interval_high_kbps,server_address,"
      "address_family,bytes_moved,warnings,bits_per_second,interval_low_bits_per_second,"
      "interval_high_bits_per_second,final_url,upload_kbps,upload_bits_per_second,"
      "upload_interval_low_bits_per_second,upload_interval_high_bits_per_second,idle_latency_ms,jitter_ms,"
      "loaded_download_ms,loaded_upload_ms,download_rpm,upload_rpm,bytes_moved_download,bytes_moved_upload," +
      capacityCsvHeader() + "\r\n";
  // The downloads' columns; without downloads they are empty and the result is the upload's.
  static const DirectionReport none;
  // r feeds the download columns and is an empty report without downloads, giving empty cells and
  // a download count of 0; judged feeds result, code and text, falling back to r.first() so a line
  // with only an upload still has a result.
  const DirectionReport& first = line.first();
  const DirectionReport& r = line.download ? *line.download : none;
  const DirectionReport& judged = line.download ? *line.download : first;
  const auto ex = extremes(r);
  const bool est = estimated(r);
  const auto fixed = [](double v, int decimals) { return formatFixed(v, decimals, u"."_s).toUtf8(); };
  // The byte totals are the whole line's, both directions, not the download's.
  const WireBytes bytes = line.bytes();
  QList<QByteArray> fields = {
      first.started.isValid() ? isoDateTime(first.started).toUtf8() : QByteArray(),
      csvField(first.startedText),
      csvField(r.url1),
      csvField(r.url2),
      csvField(first.host),
      QByteArray::number(first.rounds),
      QByteArray::number(static_cast<qsizetype>(r.transfers.size())),
      est ? fixed(r.result.speed->kbps, 1) : QByteArray(),
      est ? fixed(r.result.speed->mbps, 3) : QByteArray(),
      est ? fixed(r.result.speed->overheadMs, 3) : QByteArray(),
      ex ? QByteArray::number(r.transfers[ex->first].rate) : QByteArray(),
      ex ? QByteArray::number(r.transfers[ex->second].rate) : QByteArray(),
      resultName(judged).toUtf8(),
      outcomeCode(judged) != 0 ? QByteArray::number(outcomeCode(judged)) : QByteArray(),
      csvField(outcomeText(judged)),
      r.latencyMs ? fixed(*r.latencyMs, 3) : QByteArray(),
      r.interval && std::isfinite(r.interval->lowKbps) ? fixed(r.interval->lowKbps, 1) : QByteArray(),
      r.interval && std::isfinite(r.interval->highKbps) ? fixed(r.interval->highKbps, 1) : QByteArray(),
      csvField(r.serverAddress),
      csvField(r.addressFamily),
      QByteArray::number(bytes.total()),
      csvField(warningCodes(r)),
      est ? fixed(bitsPerSecond(r.result.speed->kbps), 1) : QByteArray(),
      r.interval && std::isfinite(r.interval->lowKbps) ? fixed(bitsPerSecond(r.interval->lowKbps), 1) : QByteArray(),
      r.interval && std::isfinite(r.interval->highKbps) ? fixed(bitsPerSecond(r.interval->highKbps), 1) : QByteArray(),
      csvField(r.finalUrl1),
  };
  const DirectionReport* u = line.upload ? &*line.upload : nullptr;
  // The upload's interval cells need an estimate as well as an interval, and a non-finite bound
  // leaves its cell empty.
  const bool upEst = u && estimated(*u);
  const bool upIn = upEst && u->interval;
  const LatencyFigures l = latencyFigures(line);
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
      QByteArray::number(bytes.received),
      QByteArray::number(bytes.sent),
  });
  // The capacity cells come last, in capacityCsvHeader's order, and the row ends in CR LF like the
  // header.
  fields.append(capacityCsvFields(line));
  return out + fields.join(',') + "\r\n";
}

}  // namespace qv::cli
