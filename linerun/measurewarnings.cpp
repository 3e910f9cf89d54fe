// The run's figures and warnings as the report shows them: measure/assessment decides, this words it.
#include <QStringList>

#include <cmath>
#include <cstring>

#include "linerun/clitext.h"
#include "linerun/measurerun.h"

namespace qv::cli {
namespace {

// Divides by 1048576 and keeps one decimal, so 3145728 bytes reads "3.0".
QString mibText(double bytes) { return QString::number(bytes / 1048576, 'f', 1); }
// Turns bytes per second into Mbit/s. Below 1.25e6 bytes/s (10 Mbit/s) it keeps two decimals, else
// one: 250000 gives "2.00" and 5e6 gives "40.0".
QString mbitText(double bytesPerSec) {
  return QString::number(bytesPerSec * 8 / 1e6, 'f', bytesPerSec < 1.25e6 ? 2 : 1);
}

// Copies b.size() bytes from the address's IPv6 form, so AddressBytes must hold no more than the
// 16 bytes of a Q_IPV6ADDR.
AddressBytes addressBytes(const QHostAddress& a) {
  const Q_IPV6ADDR v6 = a.toIPv6Address();
  AddressBytes b;
  std::memcpy(b.data(), v6.c, b.size());
  return b;
}

// Gives one phrase per stalled transfer, worded by direction and by whether it was made again,
// with the gap in whole milliseconds. Two stalls read "Stalled: download 3 waited 812 ms and was
// made again; download 5 waited 400 ms."
QString stallsText(const Finding& f, bool upload) {
  QStringList stalls;
  for (const Finding::StalledTransfer& s : f.stalls) {
    stalls << (upload ? (s.repeated ? CliText::tr("upload %1 waited %2 ms and was made again")
                                    : CliText::tr("upload %1 waited %2 ms"))
                      : (s.repeated ? CliText::tr("download %1 waited %2 ms and was made again")
                                    : CliText::tr("download %1 waited %2 ms")))
                  .arg(s.number)
                  .arg(s.gapMs, 0, 'f', 0);
  }
  return CliText::tr("Stalled: %1.").arg(stalls.join(QStringLiteral("; ")));
}

// Gives the sentence for one finding and fills in the finding's numbers. addresses is read only
// for AddressesDiffer, where f.index picks the address set against the first one; that case needs
// a non-empty vector and an index inside it.
QString warningText(const Finding& f, bool upload, const std::vector<QHostAddress>& addresses) {
  using K = Finding::Kind;
  switch (f.kind) {
    case K::SmallNotSettled:
      return CliText::tr(
          "The small download ended before the rate settled (slow start or a shaper's burst): the "
          "estimate is biased. Use a larger small size (or let the sizes be fitted).");
    case K::LargeShort:
      return CliText::tr(
          "The large download took under 1 s: timer steps and stalls weigh more. Use a larger "
          "file or --seconds.");
    case K::RangesIgnored:
      return CliText::tr("The server ignores ranges: it sent the whole file each time and the first bytes were timed.");
    case K::FileShort:
      return CliText::tr(
                 "The file is shorter than the line needs (%1 bytes were wanted): its whole "
                 "length was used. A larger file gives a surer figure.")
          .arg(f.bytes);
    case K::BudgetLimited: return CliText::tr("--max-bytes made the downloads smaller than the line needs.");
    case K::AddressesDiffer:
      return CliText::tr(
                 "The downloads came from different server addresses (%1 and %2): they may not share one "
                 "path.")
          .arg(addressText(addresses.front()), addressText(addresses[f.index]));
    // The two burst kinds take the same arguments: the size of the burst in MiB and its rate. The
    // kind only picks which sentence carries them.
    case K::BurstInsideSmall:
    case K::BurstBeforeRate:
      return (f.kind == K::BurstInsideSmall
                  ? CliText::tr("The first %1 MiB came at %2 Mbit/s, and the small file is within twice that: the "
                                "figure is too high. Use a small file of at least twice the burst.")
                  : CliText::tr("The first %1 MiB came at %2 Mbit/s; the figure is the sustained rate."))
          .arg(mibText(static_cast<double>(f.bytes)), mbitText(f.bytesPerSec));
    case K::Stall: return stallsText(f, upload);
    case K::ProbeUnsteady:
      return CliText::tr(
          "The line's rate did not hold steady during the probe (loss, or a "
          "line that keeps changing): the sizes were made long enough to "
          "average it, and the figure is less sure.");
    case K::Lossy:
      return CliText::tr(
                 "The line's rate swung as a lossy line's does (%1 Mbit/s on average in the probe): the sizes "
                 "were kept to a run of about a minute rather than the minutes its swings would need, and one "
                 "connection carries less than such a line does. Its capacity is the figure over several "
                 "connections (--connections).")
          .arg(mbitText(f.bytesPerSec));
    case K::BurstAboveSustained:
      return CliText::tr(
                 "The estimate is %1 % above what the large downloads sustained in their "
                 "second halves (%2 Mbit/s): the start of every response came faster, and "
                 "the small download carries less of it than the large. Use a larger small "
                 "file, or let the sizes be fitted.")
          .arg(QString::number(f.percent, 'f', 1), mbitText(f.bytesPerSec));
    case K::SecondHalvesDiffer:
      return CliText::tr(
                 "The large downloads ran at %1 Mbit/s in their second halves, the estimate is %2 Mbit/s: "
                 "the line's rate did not hold (loss, a changing line). Measure again, or longer with "
                 "--seconds.")
          .arg(mbitText(f.bytesPerSec), mbitText(f.estimateBytesPerSec));
    case K::RoundsDisagree:
      return CliText::tr(
                 "The rounds disagree with the estimate: their median, %1 Mbit/s, is outside its 95 % "
                 "interval. Measure again.")
          .arg(mbitText(f.bytesPerSec));
    // A width above kIntervalTooWidePercent takes the stronger sentence. A width that is not
    // finite, such as an unbounded interval, prints as "∞" rather than a number.
    case K::IntervalWide:
      return (f.percent > kIntervalTooWidePercent
                  ? CliText::tr("The 95 % interval is ±%1 %, wider than ±10 %: the figure is too unsure to accept. "
                                "Measure again, or with more --rounds.")
                  : CliText::tr("The 95 % interval is ±%1 %, wider than ±5 %: the line or the machine was unsteady. "
                                "Measure again, or with more --rounds."))
          .arg(std::isfinite(f.percent) ? QString::number(f.percent, 'f', 1) : QStringLiteral("∞"));
  }
  // Reached only by a kind that no case returns for; the caller then gets an empty text.
  return {};
}

}  // namespace

// Gathers the run's state into RunFacts, lets assessRun decide, then writes its latency, interval,
// server address and one warning per finding into report_. When the assessment holds the run back,
// the outcome becomes Marked and the message is that warning's text.
void MeasureRun::addFigures() {
  RunFacts facts;
  // A run counts as complete only when it finished and also reached a speed; an interrupted run
  // with a speed is not complete.
  facts.complete = report_.stop == DirectionReport::Stop::Finished && report_.result.speed.has_value();
  facts.accepted = report_.result.outcome == RunResult::Outcome::Accepted;
  facts.estimateKbps = report_.result.speed ? report_.result.speed->kbps : 0;
  facts.oneUrl = options_.oneUrl;
  facts.upload = options_.upload;
  facts.smallSize = options_.small;
  facts.setTable(engine_.measurements());
  for (const DownloadRow& row : report_.transfers) {
    facts.transfers.push_back({row.url, row.receiveMs, row.ttfbMs, row.stall, row.repeated});
  }
  facts.smallTimelines = smallTimelines_;
  facts.largeTimelines = largeTimelines_;
  for (const QHostAddress& a : addresses_) facts.addresses.push_back(addressBytes(a));
  if (report_.probe) facts.probe = report_.probe->figures;
  facts.probeUnsteady = probeUnsteady_;
  facts.lossy = lossy_;
  facts.rangesIgnored = rangesIgnored_;
  facts.fileShort = fileShort_;
  facts.budgetLimited = budgetLimited_;
  // A zero wantedLarge falls back to the planned large size.
  facts.wantedLarge = report_.wantedLarge ? report_.wantedLarge : report_.plannedLarge;
  const Assessment a = assessRun(facts);

  report_.latencyMs = a.latencyMs;
  report_.interval = a.interval;
  // The first address seen stands for the server. Its family comes from whether toIPv4Address
  // reports success.
  if (!addresses_.empty()) {
    report_.serverAddress = addressText(addresses_.front());
    bool v4 = false;
    addresses_.front().toIPv4Address(&v4);
    report_.addressFamily = v4 ? QStringLiteral("IPv4") : QStringLiteral("IPv6");
  }
  for (const Finding& f : a.findings) {
    // Warnings are appended in the order of the findings. heldBackBy is then used as an index into
    // report_.warnings, which lines up with the findings only while no warning was added ahead of
    // them.
    report_.warnings.push_back({QString::fromLatin1(warningCode(f.kind)), warningText(f, options_.upload, addresses_)});
  }
  if (a.heldBackBy) {
    const RunWarning& w = report_.warnings[*a.heldBackBy];
    report_.heldBackBy = w.code;
    report_.result.outcome = RunResult::Outcome::Marked;
    report_.result.message = asSaid(w.text);
  }
}

// For each direction the report holds, asks bufferbloat whether the loaded latency is too far
// above the idle one. If so, it adds a warning giving the loaded and idle figures with one decimal
// and kBufferbloatMs with none. Dereferencing both optionals relies on bufferbloat returning true
// only when both are set.
void addBufferbloatWarnings(LineReport& line) {
  const LatencyFigures l = latencyFigures(line);
  const auto check = [&](std::optional<DirectionReport>& r, const std::optional<double>& loaded, const QString& text) {
    if (!r || !bufferbloat(l.idleMs, loaded)) return;
    r->warnings.push_back({QString::fromLatin1(warning::kBufferbloat),
                           text.arg(*loaded, 0, 'f', 1).arg(*l.idleMs, 0, 'f', 1).arg(kBufferbloatMs, 0, 'f', 0)});
  };
  check(line.download, l.loadedDownloadMs,
        CliText::tr("Bufferbloat: latency under load was %1 ms during the downloads against %2 ms at rest, more "
                    "than %3 ms above it."));
  check(line.upload, l.loadedUploadMs,
        CliText::tr("Bufferbloat: latency under load was %1 ms during the uploads against %2 ms at rest, more "
                    "than %3 ms above it."));
}

}  // namespace qv::cli
