/*
 * Drives one measurement run through its RunFace: start() resets the figures and checks the pair,
 * and each download then goes startDownload(), the face's fetch(), connected(), succeeded().
 * succeeded() stores the download in table_, tests it, and either arms a pause for the next URL,
 * ends the run, or after the last download runs EstimateLineSpeed(). URL 1 and URL 2 alternate
 * within each repetition. run_ holds the position and the ticks, downloads_ drives the progress
 * bar, and result_ collects the outcome for faces that report after the run.
 */
#include "measure/runengine.h"

#include "platform/tick.h"

namespace qv {

RunEngine::RunEngine(RunFace& face, int rounds) : face_(face), table_(rounds) {}

void RunEngine::start(const QString& url1, const QString& url2, UrlRules rules) {
  start(checkUrlPairRules(url1, url2, rules));
}

void RunEngine::start(const UrlPairCheck& check) {
  face_.setProgress(0);
  run_.DisturbanceMark = kMarkNone;
  face_.clearResults();
  // Cleared before the pair is checked, so that a refused pair leaves no ticks from the previous
  // run.
  run_.StartTick = run_.ConnectTick = run_.AfterConnectTick = run_.SuccessTick = 0;
  result_ = {};
  downloads_ = 0;
  // The hosts are kept once they could be read, also when a later rule refuses the pair.
  if (check.hostsExtracted) {
    run_.Host1 = check.host1;
    run_.Host2 = check.host2;
  }
  if (!check.accepted()) {
    face_.refusePair(check);
    return;
  }
  run_.Repetition = 0;
  run_.UrlIndex = 0;
  face_.setRunning(true);
  face_.stampStart(currentDateTime());
  startDownload(0);
}

void RunEngine::startDownload(int u) {
  face_.showStatus(TextCode::RunConnecting);
  run_.StartTick = tickCount();
  // With a precise clock the nanosecond readings are taken next to the tick readings and are the
  // ones succeeded() uses.
  if (nowNs_) startNs_ = nowNs_();
  face_.fetch(u);
}

void RunEngine::connected() {
  run_.ConnectTick = tickCount();
  if (nowNs_) connectNs_ = nowNs_();
  // Written between two tick readings so that it counts in neither measured time.
  face_.showStatus(Text(TextCode::RunMeasuring).arg(run_.UrlIndex + 1).arg(run_.Repetition + 1));
  run_.AfterConnectTick = tickCount();
  if (nowNs_) afterConnectNs_ = nowNs_();
}

void RunEngine::succeeded(std::int64_t bytesTotal) {
  run_.SuccessTick = tickCount();
  const std::int64_t successNs = nowNs_ ? nowNs_() : 0;
  const int u = run_.UrlIndex;
  const int r = run_.Repetition;
  table_.Bytes[u] = bytesTotal;
  if (nowNs_) {
    // Rounded to the nearest millisecond: 1'499'999 ns gives 1 ms, 1'500'000 ns gives 2 ms.
    table_.ConnectMs[u][r] = static_cast<std::int32_t>((connectNs_ - startNs_ + 500'000) / 1'000'000);
    // Receive time keeps its fraction of a millisecond, for example 2'345'678 ns gives 2.345678
    // ms.
    table_.ReceiveMs[u][r] = static_cast<long double>(successNs - afterConnectNs_) / 1e6L;
  } else {
    table_.ConnectMs[u][r] = tickDiff(run_.ConnectTick, run_.StartTick);
    table_.ReceiveMs[u][r] = static_cast<long double>(tickDiff(run_.SuccessTick, run_.AfterConnectTick));
  }
  const std::optional<std::int64_t> rate = computeRate(table_.Bytes[u], table_.ReceiveMs[u][r], table_.wide);
  table_.Rate[u][r] = rate.value_or(0);
  run_.StartTick = run_.ConnectTick = run_.AfterConnectTick = run_.SuccessTick = 0;
  ++downloads_;
  // Cleared before recordDownload() so that only a repeatDownload() call from inside that callback
  // can set it.
  repeat_ = false;
  face_.recordDownload(u, r);
  if (repeat_) {
    repeat_ = false;
    // UrlIndex and Repetition stay as they are, so after the pause the same (u, r) is fetched
    // again and its figures are overwritten.
    --downloads_;
    face_.armPause(u);
    return;
  }
  if (!runDownloadTests(rate.has_value(), u, r)) return;
  // Counts recorded downloads out of 2 × rounds: with 5 rounds, the third download gives 3 × 100 /
  // 10 = 30.
  const int progress = downloads_ * 100 / (2 * rounds());
  // After URL 1 the same repetition goes on with URL 2; after URL 2 the next repetition starts
  // with URL 1.
  if (u == 0) {
    face_.showRow(0, r);
    run_.UrlIndex = 1;
    face_.setProgress(progress);
    face_.armPause(1);
  } else if (r < rounds() - 1) {
    face_.showRow(1, r);
    run_.UrlIndex = 0;
    run_.Repetition = r + 1;
    face_.setProgress(progress);
    face_.armPause(0);
  } else {
    // The last download has no row: the URL 2 row keeps the one before it.
    face_.showStatus(TextCode::RunFinished);
    face_.setProgress(100);
    EstimateLineSpeed();
  }
}

void RunEngine::interrupt() {
  // Stops the download and the pause but leaves result_ unchanged, so its outcome stays Running.
  face_.stopDownload();
  // A pause must really interrupt: the armed one would otherwise start the next download.
  face_.disarmPause();
  face_.setRunning(false);
}

void RunEngine::markOperated() { run_.DisturbanceMark = kMarkOperated; }

void RunEngine::setPreciseClock(std::function<std::int64_t()> nowNs) {
  nowNs_ = std::move(nowNs);
  table_.wide = static_cast<bool>(nowNs_);
}

void RunEngine::repeatDownload() { repeat_ = true; }

void RunEngine::setWide(bool wide) { table_.wide = wide || nowNs_; }

bool RunEngine::runDownloadTests(bool measurable, int u, int r) {
  DownloadCheck check;
  // A download within one tick has no rate: the file is too small to measure.
  if (!measurable) check.end = tooLittleReceived();
  else check = checkDownload(table_, u, r);
  if (check.mark) run_.DisturbanceMark = *check.mark;
  if (check.end) {
    endRun(*check.end);
    return false;
  }
  if (!check.status.isEmpty()) face_.showStatus(check.status);
  return true;
}

void RunEngine::endRun(const RunEnd& end) {
  result_.outcome = RunResult::Outcome::Ended;
  result_.test = end.test;
  result_.mark = run_.DisturbanceMark;
  result_.status = end.status;
  result_.message = end.message;
  // The status text is written before the box, which may stay up a while.
  if (!end.status.isEmpty()) face_.showStatus(end.status);
  if (!end.message.isEmpty()) face_.showBox(end.message);
  face_.setProgress(0);
  face_.setRunning(false);
}

void RunEngine::EstimateLineSpeed() {
  using Outcome = FinalStage::Outcome;
  const FinalStage f = beginFinalStage(table_, run_.DisturbanceMark);
  // Too little received ends the run the same way as a failed per-download test, with outcome
  // Ended and no speed.
  if (f.outcome == Outcome::TooLittleReceived) {
    endRun(f.end);
    return;
  }
  result_.speed = f.speed;
  // A disturbed run keeps its speed in result_ but shows no estimate and is not logged.
  face_.setRunning(false);
  if (f.outcome == Outcome::Disturbed) {
    result_.outcome = RunResult::Outcome::Disturbed;
    result_.mark = run_.DisturbanceMark;
    result_.message = f.end.message;
    face_.showBox(f.end.message);
    return;
  }
  face_.showEstimate(f.kbpsText, f.mbpsText);
  // The log is appended before the verdict, so a run that the verdict then marks is still logged.
  face_.appendLog();
  const Verdict v = judgeResult(table_, run_.DisturbanceMark, f.speed.mbps);
  // The verdict's mark replaces the run's mark and is the one passed on to offerFastest().
  run_.DisturbanceMark = v.mark;
  result_.outcome = v.mark == kMarkNone ? RunResult::Outcome::Accepted : RunResult::Outcome::Marked;
  result_.mark = v.mark;
  result_.message = v.message;
  if (!v.message.isEmpty()) face_.showBox(v.message);
  face_.offerFastest(f.speed.kbps, run_.DisturbanceMark);
}

}  // namespace qv
