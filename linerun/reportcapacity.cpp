/*
 * Turns the capacity phase of one direction into JSON values, CSV cells and text lines, all read
 * from the CapacityReport that phaseOf reaches, which is null for a missing report or phase.
 * Throughput figures appear only when the phase moved bytes in at least one interval;
 * responsiveness needs only an interval, and loss only the phase and its own figure. Rounding goes
 * through formatFixed with a point and back to double, so JSON, CSV and text show the same digits.
 */
#include "linerun/reportcapacity.h"

#include <cmath>

#include "linerun/clitext.h"
#include "linerun/reportparts.h"
#include "measure/estimate.h"

using namespace Qt::StringLiterals;

namespace qv::cli {
namespace {

const CapacityReport* phaseOf(const DirectionReport* r) { return r && r->capacity ? &*r->capacity : nullptr; }

// The phase reached a figure: at least one interval with bytes moved.
bool measured(const CapacityReport* c) { return c && c->result.intervals > 0 && c->result.goodputBytesPerSec > 0; }

// Rounds to the given decimals with a point whatever the locale and reads the text back: 48.26 at
// one decimal gives 48.3.
QJsonValue rounded(double v, int decimals) { return formatFixed(v, decimals, u"."_s).toDouble(); }

QJsonValue optional(const std::optional<double>& v, int decimals) { return v ? rounded(*v, decimals) : QJsonValue(); }

QByteArray cell(const std::optional<double>& v, int decimals) {
  return v ? formatFixed(*v, decimals, u"."_s).toUtf8() : QByteArray();
}

const DirectionReport* downloadOf(const LineReport& r) { return r.download ? &*r.download : nullptr; }
const DirectionReport* uploadOf(const LineReport& r) { return r.upload ? &*r.upload : nullptr; }

}  // namespace

QJsonValue capacityJson(const DirectionReport* r) {
  const CapacityReport* c = phaseOf(r);
  // Null rather than an object of zeros when the phase moved nothing; the figures are held in
  // bytes per second and written in bits, 6025000 B/s giving 48200000.0.
  if (!measured(c)) return QJsonValue();
  const WorkingResult& w = c->result;
  return QJsonObject{{u"bits_per_second"_s, rounded(w.goodputBytesPerSec * 8, 1)},
                     {u"low_bits_per_second"_s, rounded(w.lowBytesPerSec * 8, 1)},
                     {u"high_bits_per_second"_s, rounded(w.highBytesPerSec * 8, 1)},
                     {u"connections"_s, w.connections},
                     {u"confidence"_s, QString::fromLatin1(confidenceName(w.confidence))},
                     {u"goodput_stable"_s, w.goodputStable},
                     {u"responsiveness_stable"_s, w.responsivenessStable},
                     {u"intervals"_s, w.intervals},
                     {u"budget_ran_out"_s, c->budgetOut},
                     {u"connections_refused"_s, c->connectionsRefused}};
}

QJsonValue lossJson(const DirectionReport* r) {
  const CapacityReport* c = phaseOf(r);
  // Null both without the phase and when the phase has no loss figure.
  return c ? optional(c->lossPercent, 4) : QJsonValue();
}

QJsonValue responsivenessJson(const DirectionReport* r) {
  const CapacityReport* c = phaseOf(r);
  // Needs only one interval, not bytes moved, so a phase without a capacity figure can still
  // report its responsiveness.
  if (!c || c->result.intervals == 0) return QJsonValue();
  const Responsiveness& s = c->result.responsiveness;
  return QJsonObject{{u"rpm"_s, optional(s.rpm, 1)},
                     {u"foreign_rpm"_s, optional(s.foreignRpm, 1)},
                     {u"loaded_rpm"_s, optional(s.loadedRpm, 1)},
                     {u"tcp_ms"_s, optional(s.tcpMs, 3)},
                     {u"tls_ms"_s, optional(s.tlsMs, 3)},
                     {u"http_ms"_s, optional(s.httpMs, 3)},
                     {u"self_ms"_s, optional(s.selfMs, 3)},
                     // Over HTTP/1.1 a busy connection takes no request: its kernel's RTT stands in.
                     {u"self_probe"_s, u"tcp_info_rtt"_s},
                     {u"confidence"_s, QString::fromLatin1(confidenceName(c->result.confidence))}};
}

int loadedProbesLost(const LineReport& r) {
  int lost = 0;
  if (const CapacityReport* c = phaseOf(downloadOf(r))) lost += c->result.probesLost;
  if (const CapacityReport* c = phaseOf(uploadOf(r))) lost += c->result.probesLost;
  return lost;
}

QByteArray capacityCsvHeader() {
  return "capacity_bits_per_second,capacity_connections,capacity_confidence,loss_percent,"
         "upload_capacity_bits_per_second,upload_capacity_connections,upload_capacity_confidence,"
         "upload_loss_percent,loaded_probes_lost";
}

QList<QByteArray> capacityCsvFields(const LineReport& r) {
  QList<QByteArray> out;
  // Four cells per direction, download first, in the header's order; the throughput cells need a
  // measured phase, the loss cell only the phase.
  for (const DirectionReport* d : {downloadOf(r), uploadOf(r)}) {
    const CapacityReport* c = phaseOf(d);
    const bool m = measured(c);
    out << (m ? cell(c->result.goodputBytesPerSec * 8, 1) : QByteArray())
        << (m ? QByteArray::number(c->result.connections) : QByteArray())
        << (m ? QByteArray(confidenceName(c->result.confidence)) : QByteArray())
        << (c ? cell(c->lossPercent, 4) : QByteArray());
  }
  // The probes column stays empty only when neither direction ran the phase; with a phase it holds
  // a number, 0 included.
  const bool any = phaseOf(downloadOf(r)) || phaseOf(uploadOf(r));
  out << (any ? QByteArray::number(loadedProbesLost(r)) : QByteArray());
  return out;
}

QString capacityText(const DirectionReport& r, bool upload) {
  const CapacityReport* c = phaseOf(&r);
  if (!c) return {};
  const WorkingResult& w = c->result;
  // Bytes per second to megabits: 6025000 B/s times 8 over 1e6 prints 48.2.
  const auto mbit = [](double bytesPerSec) { return formatFixed(bytesPerSec * 8 / 1e6, 1, u"."_s); };
  QString out;
  if (measured(c)) {
    QString one;
    // The single-connection estimate goes in brackets after the figure, with the interval's
    // half-width only when that is finite.
    if (estimated(r)) {
      const double bits = bitsPerSecond(r.result.speed->kbps);
      one = r.interval && std::isfinite(r.interval->halfWidthPercent)
                ? CliText::tr(" (one connection: %1 Mbit/s ±%2 %)")
                      .arg(formatFixed(bits / 1e6, 1, u"."_s), formatFixed(r.interval->halfWidthPercent, 1, u"."_s))
                : CliText::tr(" (one connection: %1 Mbit/s)").arg(formatFixed(bits / 1e6, 1, u"."_s));
    }
    const QString rate = mbit(w.goodputBytesPerSec);
    // One connection gets its own wording; any other count is filled in as %2.
    const QString over = w.connections == 1 ? (upload ? CliText::tr("Upload %1 Mbit/s over one connection")
                                                      : CliText::tr("Download %1 Mbit/s over one connection"))
                                                  .arg(rate)
                                            : (upload ? CliText::tr("Upload %1 Mbit/s over %2 connections")
                                                      : CliText::tr("Download %1 Mbit/s over %2 connections"))
                                                  .arg(rate, QString::number(w.connections));
    out += over + one + u'\n';
    out += CliText::tr("  capacity %1 to %2 Mbit/s (95 %), confidence %3%4\n")
               .arg(mbit(w.lowBytesPerSec), mbit(w.highBytesPerSec), QString::fromLatin1(confidenceName(w.confidence)),
                    c->budgetOut ? CliText::tr(": the byte budget ran out") : QString());
  }
  const Responsiveness& s = w.responsiveness;
  // The responsiveness line depends on the RPM alone, so it can follow a phase that measured no
  // throughput; missing parts print as a dash.
  if (s.rpm) {
    const auto ms = [](const std::optional<double>& v) { return v ? formatFixed(*v, 1, u"."_s) : u"-"_s; };
    out += CliText::tr(
               "  responsiveness %1 RPM (foreign %2, loaded %3): TCP %4 ms, TLS %5 ms, HTTP %6 ms, self %7 ms "
               "(the load connections' kernel RTT)\n")
               .arg(formatFixed(*s.rpm, 0, u"."_s), s.foreignRpm ? formatFixed(*s.foreignRpm, 0, u"."_s) : u"-"_s,
                    s.loadedRpm ? formatFixed(*s.loadedRpm, 0, u"."_s) : u"-"_s, ms(s.tcpMs), ms(s.tlsMs), ms(s.httpMs),
                    ms(s.selfMs));
  }
  // Upload loss counts retransmitted segments of those sent, download loss out-of-order segments
  // of those received; the second arg call fills %2 with the segment count.
  if (c->lossPercent) {
    out += (upload ? CliText::tr("  loss %1 % (retransmitted segments of %2 sent)")
                   : CliText::tr("  loss %1 % (out-of-order segments of %2 received)"))
               .arg(formatFixed(*c->lossPercent, 3, u"."_s))
               .arg(c->segments) +
           u'\n';
  }
  return out;
}

}  // namespace qv::cli
