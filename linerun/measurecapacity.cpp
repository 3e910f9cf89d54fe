// MeasureRun's capacity phase: it runs the phase and words what the phase found as warnings.
#include "linerun/capacityphase.h"
#include "linerun/clitext.h"
#include "linerun/measurerun.h"

namespace qv::cli {

// The capacity phase: after the timed transfers, so that neither its load nor its probes touch
// their figures. It takes what the byte budget leaves.
void MeasureRun::measureCapacity() {
  CapacityOptions o;
  o.url = finalUrls_.value(options_.url1, options_.url1);
  o.probeUrl = options_.probeUrl.isEmpty() ? o.url : options_.probeUrl;
  o.upload = options_.upload;
  o.post = options_.uploadMethod == HttpUpload::Method::Post;
  o.extraCas = options_.extraCas;
  o.connections = options_.connections;
  o.parameters = options_.working;
  o.allowance = options_.maxBytes - report_.bytes.total();
  if (report_.result.speed) o.knownBytesPerSec = report_.result.speed->kbps * 128;
  CapacityReport c;
  if (o.allowance > 0) {
    CapacityPhase phase(progress_);
    capacity_ = &phase;
    c = phase.run(o);
    capacity_ = nullptr;
  } else {
    c.budgetOut = true;
  }
  report_.bytes.received += c.received;
  report_.bytes.sent += c.sent;
  if (c.interrupted || interrupted_) {
    // Every connection is closed; a phase cut short says nothing of the line.
    report_.stop = DirectionReport::Stop::Interrupted;
    return;
  }
  report_.loadedMs = c.result.loadedTcpMs;
  report_.capacity = std::move(c);
}

void MeasureRun::addCapacityWarnings() {
  if (!report_.capacity) return;
  const CapacityReport& c = *report_.capacity;
  // The probe may have named the line lossy already: one warning per code, with both reasons.
  const auto warn = [this](const char* code, const QString& text) {
    for (RunWarning& w : report_.warnings) {
      if (w.code == QLatin1String(code)) {
        w.text += u' ' + text;
        return;
      }
    }
    report_.warnings.push_back({QString::fromLatin1(code), text});
  };
  if (c.connectionsRefused) {
    warn(warning::kConnectionsRefused,
         CliText::tr("The server took %1 load connections and refused more: the capacity is what they carried.")
             .arg(c.result.connections));
  }
  if (c.lossPercent && *c.lossPercent > kLossyPercent) {
    warn(warning::kLossy, (options_.upload ? CliText::tr("The load connections retransmitted %1 % of the segments "
                                                         "they sent: the line loses packets.")
                                           : CliText::tr("%1 % of the segments the load connections received came out "
                                                         "of order: the line loses packets."))
                              .arg(*c.lossPercent, 0, 'f', 2));
  }
  if (c.budgetOut) {
    warn(warning::kCapacityBudget,
         CliText::tr("The byte budget (--max-bytes) ran out during the capacity phase: its confidence is low."));
  }
  if (!c.error.isEmpty()) {
    warn(warning::kCapacityFailed,
         CliText::tr("A load connection failed and ended the capacity phase: %1").arg(c.error));
  }
}

}  // namespace qv::cli
