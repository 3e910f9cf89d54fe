// The readable block of `quorvel-cli measure`.
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "linerun/clitext.h"
#include "linerun/report.h"
#include "linerun/reportcapacity.h"
#include "linerun/reportparts.h"
#include "measure/estimate.h"

using namespace Qt::StringLiterals;

namespace qv::cli {
namespace {

using Outcome = RunResult::Outcome;
using Stop = DirectionReport::Stop;

// Columns a label takes on a terminal: a Japanese character takes two.
int columns(const QString& text) {
  // Counts UTF-16 code units: one inside the listed ranges takes two columns, any other takes one,
  // so a surrogate pair also counts two; "URL 1" gives 5.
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

// Builds the download block as label and value lines, then the table of transfers, then the
// figures, warnings and result, each part only when the report has it.
QString directionText(const DirectionReport& r) {
  QString out;
  const auto field = [&](const QString& name, const QString& value) {
    // Pads each label to 10 columns, so "Host" (4) gets 6 spaces and values start where indented()
    // puts continuation lines; a label of 10 or more columns gets no gap at all.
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
    // The probe's time is printed to whole milliseconds, its settled rate to whole bytes per
    // second.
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
  if (!r.transfers.empty()) {
    // The header's column widths match the arg() widths below: 8 for "Download", 10 for "Connect
    // ms", 7 for "TTFB ms", and so on, each value right-aligned.
    out += CliText::tr("Download  URL  Connect ms  TTFB ms  Receive ms       Bytes      Byte/s\n");
    for (std::size_t i = 0; i < r.transfers.size(); ++i) {
      const DownloadRow& d = r.transfers[i];
      // A negative TTFB means unknown and shows as "-"; the receive time goes through
      // receiveText(), so whole milliseconds and fractional ones print differently.
      out += u"%1  %2  %3  %4  %5  %6  %7\n"_s.arg(i + 1, 8)
                 .arg(d.url, 3)
                 .arg(d.connectMs, 10)
                 .arg(d.ttfbMs >= 0 ? QString::number(d.ttfbMs, 'f', 1) : u"-"_s, 7)
                 .arg(receiveText(d.receiveMs), 10)
                 .arg(d.bytes, 10)
                 .arg(d.rate, 10);
      // Inserting at size() - 1 puts the note before the newline the row just appended, keeping it
      // on the same line.
      if (d.repeated) out.insert(out.size() - 1, CliText::tr("  (stalled: made again)"));
    }
  }
  // Reads r.result.speed without checking it, so it relies on estimated() being true only when a
  // speed is present.
  if (estimated(r)) {
    // Beside the window's 1024-based figures, megabits of 10^6 bits as other tools count them.
    const auto megabits = [](double kbps) { return formatFixed(bitsPerSecond(kbps) / 1e6, 2, u"."_s); };
    field(CliText::tr("Estimate"),
          r.kbpsText + u" kbps  "_s + r.mbpsText + u" Mbps  ("_s + megabits(r.result.speed->kbps) + u" Mbit/s)"_s);
    if (r.interval) {
      // An interval bound that is not finite prints "unbounded" instead of a number; a half width
      // that is not finite prints "∞".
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
  if (r.bytes.total() > 0) field(CliText::tr("Moved"), CliText::tr("%1 bytes").arg(r.bytes.total()));
  for (const RunWarning& w : r.warnings) field(CliText::tr("Warning"), w.text);
  if (const auto ex = extremes(r)) {
    const auto rate = [&](std::size_t i) {
      return CliText::tr("%1 byte/s (download %2)").arg(r.transfers[i].rate).arg(i + 1);
    };
    field(CliText::tr("Fastest"), rate(ex->first));
    field(CliText::tr("Slowest"), rate(ex->second));
  }
  QString result = resultName(r);
  // An outcome code reads "by test N" when the run ended, and is otherwise appended bare.
  if (const int code = outcomeCode(r); code != 0) {
    result += (r.result.outcome == Outcome::Ended ? CliText::tr(" by test %1") : u" %1"_s).arg(code);
  }
  // The rule that held an accepted result back, and the verdict's status, are shown only for a
  // finished run.
  if (r.stop == Stop::Finished && !r.heldBackBy.isEmpty()) result += u" ("_s + r.heldBackBy + u')';
  if (r.stop == Stop::Finished && !r.result.status.isEmpty()) result += u": "_s + userText(r.result.status);
  field(CliText::tr("Result"), result);
  // The outcome text goes under the result, indented 10 columns, with each of its further lines
  // indented the same way.
  if (!outcomeText(r).isEmpty()) out += QString(10, u' ') + indented(outcomeText(r)) + u'\n';
  return out;
}

// Builds the same result text as directionText() minus the label, with the outcome on a new line
// that is not indented. extraText()'s field() indents that line by 18 columns.
QString resultText(const DirectionReport& r) {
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
QString extraText(const LineReport& r) {
  QString out;
  const auto field = [&](const QString& name, const QString& value) {
    // The width is 18 columns with at least two spaces, so "Upload estimate" (15) gets 3 and a
    // longer label still stays apart from its value. Each newline in a value is followed by 18
    // spaces.
    out += name + QString(std::max(2, 18 - columns(name)), u' ') +
           QString(value).replace(u'\n', u"\n"_s + QString(18, u' ')) + u'\n';
  };
  const auto megabits = [](double kbps) { return formatFixed(bitsPerSecond(kbps) / 1e6, 2, u"."_s); };
  if (const DirectionReport* u = r.upload ? &*r.upload : nullptr) {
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
      // The upload shows its interval only when the upper bound is finite, and only in Mbit/s.
      if (u->interval && std::isfinite(u->interval->highKbps)) {
        field(
            CliText::tr("Upload interval"),
            CliText::tr("%1 to %2 Mbit/s (95 %)").arg(megabits(u->interval->lowKbps), megabits(u->interval->highKbps)));
      }
    }
    if (u->bytes.total() > 0) field(CliText::tr("Upload moved"), CliText::tr("%1 bytes").arg(u->bytes.total()));
    for (const RunWarning& w : u->warnings) field(CliText::tr("Upload warning"), w.text);
    field(CliText::tr("Upload result"), resultText(*u));
    // The upload's capacity block follows its own lines. The download's block is written by
    // reportText() with false in its place.
    out += capacityText(*u, true);
  }
  const LatencyFigures l = latencyFigures(r);
  const auto ms = [](double v) { return QString::number(v, 'f', 1) + CliText::tr(" ms"); };
  // Reads jitterMs whenever idleMs is set, so the two are expected to come together. With no idle
  // figure but lost probes, it reports that all of them were lost.
  if (l.idleMs) {
    field(CliText::tr("Idle latency"),
          ms(*l.idleMs) + CliText::tr(" (median handshake of %1 probes, %2 lost)").arg(l.idleSamples).arg(l.probeLost));
    field(CliText::tr("Jitter"), ms(*l.jitterMs));
    if (l.idleQueued > 0) {
      // An empty label leaves 18 spaces, so the note sits under the latency line above it.
      field(QString(),
            CliText::tr("the first %1 probes met a queue left from before and were left out").arg(l.idleQueued));
    }
  } else if (l.probeLost > 0) {
    field(CliText::tr("Idle latency"), CliText::tr("all %1 probes lost").arg(l.probeLost));
  }
  if (l.loadedDownloadMs) {
    field(CliText::tr("Loaded latency"),
          CliText::tr("download %1 (90 %: %2)").arg(ms(*l.loadedDownloadMs), ms(*l.loadedDownloadP90Ms)));
  }
  if (l.loadedUploadMs) {
    // The upload's loaded latency takes the label only when no download line was written, so both
    // lines can stand under one label.
    field(l.loadedDownloadMs ? QString() : CliText::tr("Loaded latency"),
          CliText::tr("upload %1 (90 %: %2)").arg(ms(*l.loadedUploadMs), ms(*l.loadedUploadP90Ms)));
  }
  QStringList rpm;
  if (l.downloadRpm) rpm << CliText::tr("download %1 RPM").arg(*l.downloadRpm, 0, 'f', 0);
  if (l.uploadRpm) rpm << CliText::tr("upload %1 RPM").arg(*l.uploadRpm, 0, 'f', 0);
  // Rates are joined into one line, for example "download 850 RPM, upload 400 RPM".
  if (!rpm.isEmpty()) field(CliText::tr("Responsiveness"), rpm.join(u", "_s));
  // Everything the line moved, each way; the lines above give each direction's share.
  const WireBytes bytes = r.bytes();
  // The line total is left out when nothing moved.
  if (bytes.total() > 0) {
    field(CliText::tr("Line moved"),
          CliText::tr("%1 bytes (received %2, sent %3)").arg(bytes.total()).arg(bytes.received).arg(bytes.sent));
  }
  if (!r.logError.isEmpty()) field(CliText::tr("Log"), r.logError);
  return out;
}

}  // namespace

QString receiveText(long double ms) {
  // A whole value goes to formatReceiveMs(). Any other value prints to three decimals through
  // double, so 12.3456 gives "12.346".
  return ms == std::floor(ms) ? formatReceiveMs(ms) : QString::number(static_cast<double>(ms), 'f', 3);
}

QByteArray reportText(const LineReport& r) {
  // The download block and its capacity block come first, then the upload, latency and total
  // lines. Without a download only the latter remain, and the whole text is encoded as UTF-8.
  return ((r.download ? directionText(*r.download) + capacityText(*r.download, false) : QString()) + extraText(r))
      .toUtf8();
}

}  // namespace qv::cli
