// The run engine on its own: a face that records what it is told, downloads that "arrive" at
// once with scripted ticks, and pauses that the test ends itself.
#include <QLocale>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "measure/runengine.h"
#include "tests/support/scripted_ticks.h"

namespace qv {
namespace {

class RecordingFace : public RunFace {
 public:
  QStringList calls;
  std::optional<int> pendingPause;
  std::int64_t bytes[2] = {1024000, 102400};
  RunEngine* engine = nullptr;

  void showStatus(const Text& t) override { calls << u"status "_qs + t.window(); }
  void showBox(const Text& t) override { calls << u"box "_qs + t.window().section(u'\n', 0, 0); }
  void setProgress(int p) override { calls << u"progress %1"_qs.arg(p); }
  void setRunning(bool r) override { calls << (r ? u"running"_qs : u"idle"_qs); }
  void clearResults() override { calls << u"clear"_qs; }
  void refusePair(const UrlPairCheck& c) override { calls << u"refused "_qs + c.status.window(); }
  void stampStart(const QDateTime&) override { calls << u"stamp"_qs; }
  void fetch(int u) override {
    calls << u"fetch %1"_qs.arg(u + 1);
    engine->connected();
    engine->succeeded(bytes[u]);
  }
  void recordDownload(int u, int r) override { calls << u"record %1.%2"_qs.arg(u + 1).arg(r + 1); }
  void showRow(int u, int r) override { calls << u"row %1.%2"_qs.arg(u + 1).arg(r + 1); }
  void armPause(int next) override {
    calls << u"pause"_qs;
    pendingPause = next;
  }
  void stopDownload() override { calls << u"stop"_qs; }
  void disarmPause() override { calls << u"disarm"_qs; }
  void showEstimate(const QString& k, const QString& m) override { calls << u"estimate "_qs + k + u' ' + m; }
  void appendLog() override { calls << u"log"_qs; }
  void offerFastest(double, std::int32_t mark) override { calls << u"fastest %1"_qs.arg(mark); }

  // Starts a run and ends every pause at once, until the run is over.
  void run(RunEngine& e, const QString& url1 = u"http://h/a.jpg"_qs, const QString& url2 = u"http://h/b.jpg"_qs) {
    engine = &e;
    e.start(url1, url2);
    endPauses(e);
  }
  void endPauses(RunEngine& e) {
    while (pendingPause) {
      const int next = *pendingPause;
      pendingPause.reset();
      e.startDownload(next);
    }
  }
};

class RunEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale::c()); }
  void TearDown() override { QLocale::setDefault(QLocale::system()); }
  test::ScriptedTicks ticks;
  RecordingFace face;
};

QStringList filtered(const QStringList& calls, QStringView prefix) {
  QStringList out;
  for (const QString& c : calls)
    if (c.startsWith(prefix)) out << c;
  return out;
}

TEST_F(RunEngineTest, WindowRunOrdersItsStepsAsTheWindowShowsThem) {
  RunEngine engine(face);
  face.run(engine);
  const QStringList head = face.calls.mid(0, 12);
  EXPECT_EQ(head, (QStringList{u"progress 0"_qs, u"clear"_qs, u"running"_qs, u"stamp"_qs, u"status コネクト中"_qs,
                               u"fetch 1"_qs, u"status URL 1の1回目を測定中"_qs, u"record 1.1"_qs, u"row 1.1"_qs,
                               u"progress 10"_qs, u"pause"_qs, u"status コネクト中"_qs}));
  // Nine rows, URL 1 and 2 alternating; the tenth download is recorded but has no row.
  QStringList rows;
  for (int r = 1; r <= 5; ++r) rows << u"row 1.%1"_qs.arg(r) << u"row 2.%1"_qs.arg(r);
  rows.removeLast();
  EXPECT_EQ(filtered(face.calls, u"row"), rows);
  EXPECT_EQ(filtered(face.calls, u"record").size(), 10);
  EXPECT_EQ(filtered(face.calls, u"progress"),
            (QStringList{u"progress 0"_qs, u"progress 10"_qs, u"progress 20"_qs, u"progress 30"_qs, u"progress 40"_qs,
                         u"progress 50"_qs, u"progress 60"_qs, u"progress 70"_qs, u"progress 80"_qs, u"progress 90"_qs,
                         u"progress 100"_qs}));
  // 1 000 KiB - 100 KiB in 900 ms: 8000 kbps.
  EXPECT_EQ(face.calls.mid(face.calls.size() - 7),
            (QStringList{u"record 2.5"_qs, u"status 測定終了"_qs, u"progress 100"_qs, u"idle"_qs,
                         u"estimate 8000.0 7.813"_qs, u"log"_qs, u"fastest 0"_qs}))
      << face.calls.join(u" | ").toStdString();
  EXPECT_EQ(engine.result().outcome, RunResult::Outcome::Accepted);
  EXPECT_EQ(engine.downloadsDone(), 10);
}

TEST_F(RunEngineTest, RefusedPairStopsBeforeAnyDownloadButKeepsTheHosts) {
  RunEngine engine(face);
  face.run(engine, u"http://a/x.jpg"_qs, u"http://b/y.jpg"_qs);
  EXPECT_EQ(face.calls,
            (QStringList{u"progress 0"_qs, u"clear"_qs, u"refused エラー：URL1とURL2を同じホストにしてください。"_qs}));
  EXPECT_EQ(engine.runState().Host1, u"a"_qs);
  EXPECT_EQ(engine.runState().Host2, u"b"_qs);
  EXPECT_EQ(engine.result().outcome, RunResult::Outcome::Running);
}

TEST_F(RunEngineTest, InterruptStopsTheDownloadAndDisarmsThePauseBeforeTheStartIsEnabled) {
  RunEngine engine(face);
  face.engine = &engine;
  engine.start(u"http://h/a.jpg"_qs, u"http://h/b.jpg"_qs);
  ASSERT_TRUE(face.pendingPause);
  face.calls.clear();
  engine.interrupt();
  EXPECT_EQ(face.calls, (QStringList{u"stop"_qs, u"disarm"_qs, u"idle"_qs}));
}

TEST_F(RunEngineTest, AnOperationDuringTheRunRefusesItsResultUntilTheNextStart) {
  RunEngine engine(face);
  face.engine = &engine;
  engine.start(u"http://h/a.jpg"_qs, u"http://h/b.jpg"_qs);
  engine.markOperated();
  EXPECT_EQ(engine.runState().DisturbanceMark, kMarkOperated);
  face.endPauses(engine);
  EXPECT_EQ(engine.result().outcome, RunResult::Outcome::Disturbed);
  EXPECT_EQ(engine.result().mark, kMarkOperated);
  EXPECT_FALSE(face.calls.contains(u"log"_qs));
  face.run(engine);
  EXPECT_EQ(engine.result().outcome, RunResult::Outcome::Accepted);
  EXPECT_EQ(engine.runState().DisturbanceMark, kMarkNone);
}

TEST_F(RunEngineTest, TheCommandLineRulesTakeHttpsAndAnyFile) {
  RunEngine engine(face);
  face.engine = &engine;
  engine.start(u"https://h:8443/big.bin"_qs, u"https://h:8443/small"_qs, UrlRules::CommandLine);
  EXPECT_FALSE(face.calls.join(u'|').contains(u"refused"));
  EXPECT_EQ(engine.runState().Host1, u"h:8443"_qs);
  RecordingFace window;
  RunEngine windowEngine(window);
  windowEngine.start(u"https://h/big.jpg"_qs, u"https://h/small.jpg"_qs);
  EXPECT_TRUE(window.calls.contains(u"refused エラー：http://から始まるURLを入れてください"_qs));
}

struct EndCase {
  const char* name;
  std::function<std::int64_t(int, int)> receiveMs;
  std::int32_t bytes1;
  int downloads;  // recorded before the end
  int test;
  const char* status;
};

class RunEngineEnds : public RunEngineTest, public ::testing::WithParamInterface<EndCase> {};

// The engine keeps what ended the run for faces that report it afterwards.
TEST_P(RunEngineEnds, EndingTestIsKeptAndNothingIsLogged) {
  const EndCase& c = GetParam();
  ticks.receiveMs = c.receiveMs;
  face.bytes[0] = c.bytes1;
  RunEngine engine(face);
  face.run(engine);
  EXPECT_EQ(engine.result().outcome, RunResult::Outcome::Ended);
  EXPECT_EQ(engine.result().test, c.test);
  EXPECT_EQ(engine.result().status, QString::fromUtf8(c.status));
  EXPECT_EQ(engine.downloadsDone(), c.downloads);
  EXPECT_FALSE(face.calls.contains(u"log"_qs));
  EXPECT_EQ(face.calls.mid(face.calls.size() - 2), (QStringList{u"progress 0"_qs, u"idle"_qs}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunEngineEnds,
    ::testing::Values(
        // A download within one tick has no rate.
        EndCase{"ZeroReceiveTime", [](int u, int r) { return u == 1 && r == 2 ? 0 : (u == 0 ? 1000 : 100); }, 1024000,
                6, 1, "受信量不足または速度不安定"},
        EndCase{"Unstable", [](int u, int r) { return u == 0 ? 1000 : (r == 1 ? 400 : 100); }, 1024000, 4, 2,
                "速度不安定"},
        EndCase{"FilesTooClose", [](int u, int) { return u == 0 ? 1000 : 100; }, 136000, 4, 4, "ファイル選択不正"}),
    [](const auto& info) { return std::string(info.param.name); });

// With more rounds every round counts: the estimate, the verdict loop and the progress.
TEST_F(RunEngineTest, MoreRoundsUseEveryRound) {
  constexpr int kRounds = 8;
  // URL 1 is a little faster in the last two rounds: an estimate over five rounds would not
  // see them.
  ticks.receiveMs = [](int u, int r) -> std::int64_t {
    if (u == 1) return 40 + 100;
    return r >= 6 ? 40 + 900 : 40 + 1000;
  };
  face.bytes[0] = 1100000;
  face.bytes[1] = 100000;
  RunEngine engine(face, kRounds);
  face.run(engine);
  ASSERT_EQ(engine.result().outcome, RunResult::Outcome::Accepted) << face.calls.join(u" | ").toStdString();
  EXPECT_EQ(engine.downloadsDone(), 2 * kRounds);
  EXPECT_EQ(filtered(face.calls, u"row").size(), 2 * kRounds - 1);
  EXPECT_EQ(filtered(face.calls, u"progress").at(1), u"progress 6"_qs);  // 1 of 16 downloads
  ASSERT_TRUE(engine.result().speed);
  const LineSpeed& s = *engine.result().speed;
  // average 1 = (6 * 1040 + 2 * 940) / 8 = 1015 ms, average 2 = 140 ms.
  EXPECT_DOUBLE_EQ(static_cast<double>(s.average1), 1015.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(s.average2), 140.0);
  EXPECT_NEAR(s.kbps, 1000000.0 / 875.0 * 1000 * 8 / 1024, 1e-9);
  // The intercept: average 2 less the time URL 2's bytes take at the estimated speed.
  EXPECT_NEAR(s.overheadMs, 140.0 - 100000.0 * 875.0 / 1000000.0, 1e-9);
}

// A face whose downloads take scripted nanoseconds on the engine's precise clock, and which has
// chosen downloads made again.
class PreciseFace : public RecordingFace {
 public:
  std::int64_t now = 0;
  std::function<std::int64_t(int u, int r)> receiveNs;
  std::function<bool(int u, int r)> repeat = [](int, int) { return false; };
  int fetched = 0;
  void fetch(int u) override {
    ++fetched;
    now += 3'000'000;
    engine->connected();
    now += receiveNs(u, engine->runState().Repetition);
    engine->succeeded(bytes[u]);
  }
  void recordDownload(int u, int r) override {
    RecordingFace::recordDownload(u, r);
    if (repeat(u, r)) {
      repeat = [](int, int) { return false; };
      engine->repeatDownload();
    }
  }
};

TEST_F(RunEngineTest, APreciseClockTimesFractionsOfAMillisecondAndSizesPast2GiB) {
  PreciseFace f;
  f.bytes[0] = 5'000'000'000;  // past 32 bits, where the window's figures would wrap
  f.bytes[1] = 1'000'000'000;
  // 4e9 bytes in 2000.25 ms more; the first small download stalls and is made again.
  f.receiveNs = [&f](int u, int r) -> std::int64_t {
    if (u == 0) return 2'500'250'000;
    return (r == 0 && f.fetched == 2) ? 9'000'000'000 : 500'000'000;
  };
  f.repeat = [](int u, int r) { return u == 1 && r == 0; };
  RunEngine engine(f, 3);
  engine.setPreciseClock([&f] { return f.now; });
  f.run(engine);
  ASSERT_EQ(engine.result().outcome, RunResult::Outcome::Accepted) << f.calls.join(u" | ").toStdString();
  EXPECT_EQ(f.fetched, 7);
  EXPECT_EQ(engine.downloadsDone(), 6);
  const MeasurementTable& t = engine.measurements();
  EXPECT_TRUE(t.wide);
  EXPECT_EQ(t.ConnectMs[0][0], 3);
  EXPECT_DOUBLE_EQ(static_cast<double>(t.ReceiveMs[0][0]), 2500.25);
  EXPECT_DOUBLE_EQ(static_cast<double>(t.ReceiveMs[1][0]), 500.0);
  EXPECT_EQ(t.Rate[0][0], static_cast<std::int64_t>(5e9 / 2.50025));
  EXPECT_NEAR(engine.result().speed->kbps, 4e9 / 2.00025 * 8 / 1024, 1e-3);
}

TEST_F(RunEngineTest, OverheadIsTheSharedPartOfEveryReceiveTime) {
  // 1 000 000 byte/s and 25 ms before the first byte of both files.
  ticks.receiveMs = [](int u, int) -> std::int64_t { return u == 0 ? 25 + 1000 : 25 + 100; };
  face.bytes[0] = 1000000;
  face.bytes[1] = 100000;
  RunEngine engine(face);
  face.run(engine);
  ASSERT_TRUE(engine.result().speed);
  EXPECT_NEAR(engine.result().speed->overheadMs, 25.0, 1e-9);
}

TEST_F(RunEngineTest, VerdictsReachTheLastRound) {
  // Only round 7 of 8 is odd (the large file outran the small one): the verdict loop must get
  // there. Its slowdown (3) is then replaced by the slow small file (4), the last assignment.
  ticks.receiveMs = [](int u, int r) -> std::int64_t { return u == 0 ? (r == 6 ? 120 : 1000) : 150; };
  RunEngine engine(face, 8);
  face.run(engine);
  EXPECT_EQ(engine.result().outcome, RunResult::Outcome::Marked);
  EXPECT_EQ(engine.result().mark, kMarkSmallFileSlow);
  EXPECT_TRUE(face.calls.contains(u"log"_qs));
  EXPECT_EQ(face.calls.last(), u"fastest 4"_qs);
}

}  // namespace
}  // namespace qv
