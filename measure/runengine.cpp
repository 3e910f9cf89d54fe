#include "measure/runengine.h"

#include "platform/tick.h"

namespace qv {

RunEngine::RunEngine(RunFace& face, int rounds) : table(rounds), face_(face) {}

void RunEngine::start(const QString& url1, const QString& url2, UrlRules rules) {
  face_.setProgress(0);
  run.DisturbanceMark = kMarkNone;
  face_.clearResults();
  run.StartTick = run.ConnectTick = run.AfterConnectTick = run.SuccessTick = 0;
  result_ = {};
  downloads_ = 0;
  const UrlPairCheck check = checkUrlPairRules(url1, url2, rules);
  // The hosts are kept once they could be read, also when a later rule refuses the pair.
  if (check.hostsExtracted) {
    run.Host1 = check.host1;
    run.Host2 = check.host2;
  }
  if (!check.accepted()) {
    face_.refusePair(check);
    return;
  }
  run.Repetition = 0;
  run.UrlIndex = 0;
  face_.setRunning(true);
  face_.stampStart(currentDateTime());
  startDownload(0);
}

void RunEngine::startDownload(int u) {
  face_.showStatus(QStringLiteral("コネクト中"));
  run.StartTick = tickCount();
  face_.fetch(u);
}

void RunEngine::connected() {
  run.ConnectTick = tickCount();
  // Written between two tick readings so that it counts in neither measured time.
  face_.showStatus(QStringLiteral("URL %1の%2回目を測定中").arg(run.UrlIndex + 1).arg(run.Repetition + 1));
  run.AfterConnectTick = tickCount();
}

void RunEngine::succeeded(std::int32_t bytesTotal) {
  run.SuccessTick = tickCount();
  const int u = run.UrlIndex;
  const int r = run.Repetition;
  table.Bytes[u] = bytesTotal;
  table.ConnectMs[u][r] = tickDiff(run.ConnectTick, run.StartTick);
  table.ReceiveMs[u][r] = static_cast<long double>(tickDiff(run.SuccessTick, run.AfterConnectTick));
  const std::optional<std::int32_t> rate = computeRate(table.Bytes[u], table.ReceiveMs[u][r]);
  table.Rate[u][r] = rate.value_or(0);
  run.StartTick = run.ConnectTick = run.AfterConnectTick = run.SuccessTick = 0;
  ++downloads_;
  face_.recordDownload(u, r);
  if (!runDownloadTests(rate.has_value(), u, r)) return;
  const int progress = downloads_ * 100 / (2 * rounds());
  if (u == 0) {
    face_.showRow(0, r);
    run.UrlIndex = 1;
    face_.setProgress(progress);
    face_.armPause(1);
  } else if (r < rounds() - 1) {
    face_.showRow(1, r);
    run.UrlIndex = 0;
    run.Repetition = r + 1;
    face_.setProgress(progress);
    face_.armPause(0);
  } else {
    // The last download has no row: the URL 2 row keeps the one before it.
    face_.showStatus(QStringLiteral("測定終了"));
    face_.setProgress(100);
    EstimateLineSpeed();
  }
}

bool RunEngine::runDownloadTests(bool measurable, int u, int r) {
  DownloadCheck check;
  // A download within one tick has no rate: the file is too small to measure.
  if (!measurable) check.end = tooLittleReceived();
  else check = checkDownload(table, u, r);
  if (check.mark) run.DisturbanceMark = *check.mark;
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
  result_.mark = run.DisturbanceMark;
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
  const FinalStage f = beginFinalStage(table, run.DisturbanceMark);
  if (f.outcome == Outcome::TooLittleReceived) {
    endRun(f.end);
    return;
  }
  result_.speed = f.speed;
  face_.setRunning(false);
  if (f.outcome == Outcome::Disturbed) {
    result_.outcome = RunResult::Outcome::Disturbed;
    result_.mark = run.DisturbanceMark;
    result_.message = f.end.message;
    face_.showBox(f.end.message);
    return;
  }
  face_.showEstimate(f.kbpsText, f.mbpsText);
  face_.appendLog();
  const Verdict v = judgeResult(table, run.DisturbanceMark, f.speed.mbps);
  run.DisturbanceMark = v.mark;
  result_.outcome = v.mark == kMarkNone ? RunResult::Outcome::Accepted : RunResult::Outcome::Marked;
  result_.mark = v.mark;
  result_.message = v.message;
  if (!v.message.isEmpty()) face_.showBox(v.message);
  face_.offerFastest(f.speed.kbps, run.DisturbanceMark);
}

}  // namespace qv
