// The probe and the sizes of a run over one URL: the transfer here, the decisions in
// measure/oneurlplan.
#include <QTimer>

#include "linerun/clitext.h"
#include "linerun/measurerun.h"
#include "linerun/progress.h"
#include "measure/oneurlplan.h"

namespace qv::cli {

// Returns false with `report_.stop` and `report_.error` set; on true, `options_.large` and
// `options_.small` hold the sizes the timed transfers use.
bool MeasureRun::planSizes() {
  // Sizes from the command line skip the probe and are checked only against the whole `maxBytes`.
  if (options_.large > 0) {
    const std::int64_t need = bytesNeeded(options_.rounds, options_.large, options_.small);
    if (need > options_.maxBytes) {
      report_.stop = DirectionReport::Stop::Error;
      report_.error =
          CliText::tr("The run would move %1 bytes, more than --max-bytes %2.").arg(need).arg(options_.maxBytes);
      return false;
    }
    return true;
  }
  // The latency load after the timed transfers needs bytes of its own: the probe and the sizes fit in
  // the rest.
  const std::int64_t fitBudget = options_.maxBytes - (options_.loadedLatency ? loadShare(options_.maxBytes) : 0);
  const std::int64_t asked = probeBytes(fitBudget);
  if (asked < 1) {
    report_.stop = DirectionReport::Stop::Error;
    report_.error = CliText::tr("--max-bytes %1 leaves nothing for the probe.").arg(options_.maxBytes);
    return false;
  }
  bool cut = false;
  // Abandons the transfer once `probeMayStop` accepts the timeline. `cut` tells `planFromProbe`
  // that the probe was ended on purpose, not short.
  const auto mayStop = [this, &cut] {
    if (!probeMayStop(timeline(), kProbeMinNs, kProbeMaxNs)) return;
    cut = true;
    if (options_.upload) {
      uploader_.Abandon();
    } else {
      client_.Abandon();
    }
  };
  // The acknowledged bytes of an upload are read on a timer; a download's arrivals come as events.
  QTimer watch;
  watch.setInterval(20);
  connect(&watch, &QTimer::timeout, this, mayStop);
  if (!options_.upload) {
    client_.setByteRange(asked);
    // This replaces the `onBody` set by `watchBudget`, which is why `watchBudget` is called again
    // once the probe is over.
    client_.onBody = [&mayStop](std::int64_t) { mayStop(); };
  }
  if (progress_) progress_->setStatus(CliText::tr("probe"));
  // While `probing_` is set, `onConnect` and `onSuccess` keep the probe from the engine and
  // `keepBudget` skips it.
  probing_ = true;
  downloading_ = true;
  try {
    if (options_.upload) {
      watch.start();
      transfer(options_.url1, asked);
    } else {
      download(options_.url1);
      // Records url1's size, ETag and Last-Modified, so every timed download is compared with the
      // probe's reply.
      checkSameFile();
    }
  } catch (const PlatformError& e) {
    report_.stop = DirectionReport::Stop::Error;
    report_.error = failureText(e);
  }
  watch.stop();
  downloading_ = false;
  probing_ = false;
  watchBudget();
  // Clears the probe's range; `transfer` sets one again for each timed download over one URL.
  client_.setByteRange(0);
  const HttpClient::Facts& f = client_.facts();
  ProbeRun run;
  run.timeline = timeline();
  run.asked = asked;
  run.bytes = bytesTransferred();
  // Timeline stamps are in nanoseconds: the first-to-last span divided by 1e6 gives milliseconds.
  if (!run.timeline.empty()) run.ms = (run.timeline.back().first - run.timeline.front().first) / 1e6;
  run.cut = cut;
  run.upload = options_.upload;
  run.rangeClipped = !options_.upload && f.rangeClipped;
  run.rangeIgnored = !options_.upload && f.rangeIgnored;
  const WireBytes moved = wireBytes();
  run.moved = moved.total();
  run.fileSize = f.resourceSize;
  // An upload's fixed cost is the round trip to the server's answer: its smoothed RTT stands in.
  run.fixedMs = options_.upload ? uploadRttMs() : ttfbMs();
  const ProbePlan plan = planFromProbe(run, options_.seconds, options_.rounds, fitBudget);

  ProbeReport probe;
  probe.bytes = run.bytes;
  probe.ms = run.ms;
  probe.ttfbMs = ttfbMs();
  probe.figures = analyseProbe(run.timeline);
  // The probe's bytes count against the budget that the timed transfers check with `keepBudget`.
  report_.bytes += moved;
  if (!peer().isNull()) addresses_.push_back(peer());
  rangesIgnored_ = rangesIgnored_ || run.rangeIgnored;
  report_.probe = probe;
  if (interrupted_) report_.stop = DirectionReport::Stop::Interrupted;
  // An interrupted or failed probe fits no sizes; `exec` then takes the engine's result as it
  // stands.
  if (report_.stop != DirectionReport::Stop::Finished) return false;
  if (plan.endedShort) {
    report_.stop = DirectionReport::Stop::Error;
    report_.error = CliText::tr("The probe ended after %1 of %2 bytes.").arg(probe.bytes).arg(asked);
    return false;
  }
  probeUnsteady_ = plan.unsteady;
  lossy_ = plan.lossy;
  report_.probe->figures = plan.shown;
  // Stored in `options_` so that `fetch` hands them to `transfer` as byte ranges.
  options_.large = plan.sizes.large;
  options_.small = plan.sizes.small;
  report_.plannedLarge = plan.sizes.large;
  report_.plannedSmall = plan.sizes.small;
  report_.sizesFitted = true;
  report_.wantedLarge = plan.sizes.wantedLarge;
  fileShort_ = plan.sizes.limitedByFile;
  budgetLimited_ = plan.sizes.limitedByBudget;
  if (progress_) {
    progress_->printLine(CliText::tr("probe  %1 bytes in %2 ms  settled at %3 byte/s after %4 bytes  sizes %5 / %6")
                             .arg(probe.bytes)
                             .arg(probe.ms, 0, 'f', 0)
                             .arg(plan.figures.bytesPerSec, 0, 'f', 0)
                             .arg(plan.figures.rampBytes)
                             .arg(plan.sizes.large)
                             .arg(plan.sizes.small));
  }
  return true;
}

}  // namespace qv::cli
