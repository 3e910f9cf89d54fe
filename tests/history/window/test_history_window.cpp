// The history window on a log written by the main window's own writer: loading with damage,
// following appends, sorting, selection, hover, export and resizing, driven with real input.
// Mouse input goes through the window system interface, as a real pointer's does: hover needs
// moves without a button, which QTest otherwise turns into a cursor jump.
#define QTEST_QPA_MOUSE_HANDLING
#include "history/window/historyproxy.h"
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "history/historyexport.h"
#include "history/historylog.h"
#include "history/window/historychart.h"
#include "history/window/historymodel.h"
#include "history/window/historywindow.h"
#include "history/window/savedialog.h"
#include "measure/resultlog.h"
#include "platform/messages.h"
#include "platform/tick.h"
#include "tests/support/measured_lines.h"
#include "tests/support/workdir.h"
#include "translations/translations.h"

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// As the Japanese window writes it, the weekday included: so the table, which shows the time in
// the viewer's language, shows the text as written.
QString japaneseTime(const QDate& day, const QTime& time = QTime(12, 0)) {
  static const QString kDays[] = {u"月"_s, u"火"_s, u"水"_s, u"木"_s, u"金"_s, u"土"_s, u"日"_s};
  return u"%1(%2) %3"_s.arg(day.toString(u"yyyy/MM/dd"_s), kDays[day.dayOfWeek() - 1], time.toString(u"hh:mm:ss"_s));
}

ResultLogEntry run(const QString& host, int day, const QString& kbps, const QString& mbps) {
  return {u"http://%1/big.jpg"_s.arg(host), u"http://%1/s.jpg"_s.arg(host), japaneseTime(QDate(2026, 10, day)), kbps,
          mbps};
}

const ResultLogEntry kA1 = run(u"a.example"_s, 1, u"2048.0"_s, u"2.000"_s);
const ResultLogEntry kB2 = run(u"b.example"_s, 2, u"8192.0"_s, u"8.000"_s);
const ResultLogEntry kA3 = run(u"a.example"_s, 3, u"1024.0"_s, u"1.000"_s);
const ResultLogEntry kA4 = run(u"a.example"_s, 4, u"3072.0"_s, u"3.000"_s);

class HistoryWindowTest : public ::testing::Test {
 protected:
  HistoryWindowTest() {
    setClockSource([] { return QDateTime(QDate(2026, 10, 20), QTime(12, 0)); });
    // The texts asserted here are the Japanese ones, as under a ja locale.
    installProgramLanguage(true);
  }
  ~HistoryWindowTest() override {
    removeInstalledTranslations();
    setClockSource({});
    setSaveFileChooser({});
    setOpenFileChooser({});
  }

  void log(const ResultLogEntry& e) { ASSERT_TRUE(appendResultLog(dir.path(), e).written); }
  void appendBytes(const QByteArray& bytes) {
    QFile f(dir.file(u"resultlog.txt"_s));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
    f.write(bytes);
  }
  HistoryWindow& open() {
    window = std::make_unique<HistoryWindow>(dir.file(u"resultlog.txt"_s));
    window->show();
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return *window;
  }
  // Started texts of the table rows, top to bottom.
  QStringList tableColumn(int column = HistoryModel::kStarted) const {
    QStringList v;
    for (int i = 0; i < window->proxy->rowCount(); ++i) v << window->proxy->index(i, column).data().toString();
    return v;
  }
  QPoint cellCenter(int row, int column = 0) const {
    return window->table->visualRect(window->proxy->index(row, column)).center();
  }

  qvtest::WorkDir dir;
  MessageRecorder boxes;
  std::unique_ptr<HistoryWindow> window;
};

TEST_F(HistoryWindowTest, OpensADamagedLogWithTheGoodEntriesShownAndTheRestCounted) {
  log(kA1);
  appendBytes(resultLogBytes({kB2.url1, kB2.url2, kB2.started, u"8l92.0"_s, kB2.mbpsText}));  // bad number
  appendBytes(QByteArray("\x00\x9f\xff binary\r\n\x81", 12) + "\r\n");                        // garbage
  log(kB2);
  appendBytes(resultLogBytes(kA3).first(40));  // cut off mid-line
  HistoryWindow& w = open();

  EXPECT_EQ(tableColumn(), (QStringList{kB2.started, kA1.started}));
  EXPECT_EQ(w.damagedCount(), 3);
  // Each kind of damage once, with its count; the details, lines included, in the tip.
  EXPECT_EQ(w.status->text(),
            u"2 件の記録　3 件の不正な記録を読み飛ばしました（速度の数値が読めません 1 件、"
            u"「URL1:,」で始まる記録ではありません 1 件、末尾の書きかけ 1 件）"_s);
  EXPECT_EQ(w.status->toolTip(),
            u"速度の数値が読めません (4 行目)\n「URL1:,」で始まる記録ではありません (7 行目)\n"
            u"末尾の書きかけの記録 (12 行目)"_s);
  ASSERT_NE(w.chart->seriesOf(u"a.example"_s), nullptr);
  ASSERT_NE(w.chart->seriesOf(u"b.example"_s), nullptr);
  EXPECT_EQ(w.chart->seriesOf(u"a.example"_s)->count(), 1);
  EXPECT_EQ(w.chart->seriesOf(u"b.example"_s)->at(0).y(), 8.0);
  EXPECT_EQ(w.summaryRows(),
            (QStringList{u"ホスト | 全期間 | 最速 | 中央値 | 最遅 (Mbps) | 最近30日 | 最速 | 中央値 | 最遅 (Mbps)"_s,
                         u"a.example | 1 回 | 2.000 | 2.000 | 2.000 | 1 回 | 2.000 | 2.000 | 2.000"_s,
                         u"b.example | 1 回 | 8.000 | 8.000 | 8.000 | 1 回 | 8.000 | 8.000 | 8.000"_s}));
}

TEST_F(HistoryWindowTest, AnEntryTheMainWindowAppendsShowsUpInTableAndChart) {
  log(kA1);
  log(kB2);
  HistoryWindow& w = open();
  ASSERT_EQ(w.model->rowCount(), 2);
  QSignalSpy resets(w.model, &QAbstractItemModel::modelReset);
  QSignalSpy inserts(w.model, &QAbstractItemModel::rowsInserted);

  log(kA3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->rowCount() == 3; }, 10000));
  EXPECT_EQ(tableColumn().first(), kA3.started);  // newest first
  EXPECT_EQ(w.chart->seriesOf(u"a.example"_s)->count(), 2);
  EXPECT_EQ(w.chart->seriesOf(u"a.example"_s)->at(1).y(), 1.0);
  // Added to what was shown, not read again.
  EXPECT_EQ(resets.count(), 0);
  ASSERT_EQ(inserts.count(), 1);
  EXPECT_EQ(inserts[0][1].toInt(), 2);
  EXPECT_EQ(w.status->text(), u"3 件の記録"_s);
  EXPECT_EQ(w.summaryRows().value(1), u"a.example | 2 回 | 2.000 | 1.500 | 1.000 | 2 回 | 2.000 | 1.500 | 1.000"_s);

  // An entry written in two pieces counts as damage only until it is whole.
  const QByteArray next = resultLogBytes(kA4);
  appendBytes(next.first(20));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.damagedCount() == 1; }, 10000));
  appendBytes(next.sliced(20));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->rowCount() == 4; }, 10000));
  EXPECT_EQ(w.damagedCount(), 0);
}

// What a followed window built piece by piece (points appended, axes extended, figures merged)
// must equal what a window opening the whole log shows: in order, out of order, outside the
// shown range, an even count for the median and entries older than the recent days.
TEST_F(HistoryWindowTest, FollowingEntriesShowsWhatOpeningTheWholeLogShows) {
  log(kA1);
  log(kB2);
  log(kA4);
  HistoryWindow& w = open();
  const QList<ResultLogEntry> added{
      run(u"a.example"_s, 19, u"9216.0"_s, u"9.000"_s),  // newest, the fastest by far
      run(u"a.example"_s, 2, u"512.0"_s, u"0.500"_s),    // older than the last one drawn
      run(u"c.example"_s, 20, u"4096.0"_s, u"4.000"_s),  // a new host
      {u"http://b.example/big.jpg"_s, u"http://b.example/s.jpg"_s, u"2026/08/01(土) 09:00:00"_s, u"6144.0"_s,
       u"6.000"_s},  // before every other, out of the recent days
  };
  QSignalSpy resets(w.model, &QAbstractItemModel::modelReset);
  for (const ResultLogEntry& e : added) {
    const int before = w.model->rowCount();
    log(e);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->rowCount() == before + 1; }, 10000));
  }
  EXPECT_EQ(resets.count(), 0);

  HistoryWindow fresh(dir.file(u"resultlog.txt"_s));
  EXPECT_EQ(w.summaryRows(), fresh.summaryRows());
  EXPECT_EQ(w.summaryRows().value(1), u"a.example | 4 回 | 9.000 | 2.500 | 0.500 | 4 回 | 9.000 | 2.500 | 0.500"_s);
  EXPECT_EQ(w.summaryRows().value(2), u"b.example | 2 回 | 8.000 | 7.000 | 6.000 | 1 回 | 8.000 | 8.000 | 8.000"_s);
  for (const QString& host : {u"a.example"_s, u"b.example"_s, u"c.example"_s}) {
    ASSERT_NE(w.chart->seriesOf(host), nullptr) << qPrintable(host);
    EXPECT_EQ(w.chart->seriesOf(host)->points(), fresh.chart->seriesOf(host)->points()) << qPrintable(host);
    EXPECT_EQ(w.chart->medianOf(host)->points(), fresh.chart->medianOf(host)->points()) << qPrintable(host);
    for (const QPointF& p : w.chart->seriesOf(host)->points()) {
      EXPECT_GE(p.x(), double(w.chart->timeAxis()->min().toMSecsSinceEpoch()));
      EXPECT_LE(p.x(), double(w.chart->timeAxis()->max().toMSecsSinceEpoch()));
      EXPECT_LE(p.y(), w.chart->speedAxis()->max());
    }
  }
  // Each row still names its own point: the ring of a selected row sits on that entry.
  for (int row = 0; row < w.model->rowCount(); ++row) {
    w.chart->highlightRow(row);
    ASSERT_EQ(w.chart->highlight()->count(), 1);
    EXPECT_EQ(w.chart->highlight()->at(0).y(), w.model->mbps(row)) << row;
    EXPECT_EQ(w.chart->highlight()->at(0).x(), double(*w.model->timeMs(row))) << row;
  }
}

// A dense line is drawn thinned, yet every slot keeps its extremes, and a followed entry still
// lands on its own point: the ring and the hover go by the entries, not by what is drawn.
TEST_F(HistoryWindowTest, ADenseLineIsDrawnThinnedWithItsExtremesAndFollowsEntries) {
  QByteArray bytes;
  std::vector<double> speeds;
  const QDateTime start(QDate(2026, 9, 1), QTime(0, 0));
  for (int i = 0; i < 6000; ++i) {
    const double mbps = 10 + (i * 37 % 101) / 10.0;
    speeds.push_back(mbps);
    bytes += resultLogBytes({u"http://d.example/big.jpg"_s, u"http://d.example/s.jpg"_s,
                             start.addSecs(i * 600).toString(u"yyyy/MM/dd(ddd) hh:mm:ss"_s),
                             QString::number(mbps * 1024, 'f', 1), QString::number(mbps, 'f', 3)});
  }
  appendBytes(bytes);
  HistoryWindow& w = open();
  ASSERT_EQ(w.model->rowCount(), 6000);
  QLineSeries* line = w.chart->seriesOf(u"d.example"_s);
  ASSERT_NE(line, nullptr);
  EXPECT_LT(line->count(), 6000);
  auto drawnY = [&](auto pick) {
    const QList<QPointF> p = line->points();
    return pick(p.begin(), p.end(), [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); })->y();
  };
  const auto lessY = [](auto a, auto b, auto less) { return std::min_element(a, b, less); };
  const auto moreY = [](auto a, auto b, auto less) { return std::max_element(a, b, less); };
  EXPECT_EQ(drawnY(lessY), *std::min_element(speeds.begin(), speeds.end()));
  EXPECT_EQ(drawnY(moreY), *std::max_element(speeds.begin(), speeds.end()));
  const QList<QPointF> points = line->points();
  EXPECT_TRUE(
      std::is_sorted(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); }));

  const int drawn = line->count();
  log({u"http://d.example/big.jpg"_s, u"http://d.example/s.jpg"_s,
       start.addSecs(6000 * 600).toString(u"yyyy/MM/dd(ddd) hh:mm:ss"_s), u"61440.0"_s, u"60.000"_s});
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->rowCount() == 6001; }, 10000));
  EXPECT_LE(line->count(), drawn + 2);
  EXPECT_EQ(drawnY(moreY), 60.0);
  EXPECT_EQ(line->points().back().y(), 60.0);
  w.chart->highlightRow(6000);
  ASSERT_EQ(w.chart->highlight()->count(), 1);
  EXPECT_EQ(w.chart->highlight()->at(0).y(), 60.0);
  w.chart->highlightRow(1234);
  EXPECT_EQ(w.chart->highlight()->at(0).y(), speeds[1234]);
  const std::optional<QPoint> at = w.chart->viewportPosition(6000);
  ASSERT_TRUE(at);
  EXPECT_EQ(w.chart->rowNear(*at), 6000);
}

// A line as `measure --format json` appends it, with the figures given (NaN: null) and the
// rows of each transfer left out; without an upload figure the run had none.
QByteArray jsonRun(const QString& host, const QDateTime& at, double mbps, double upMbps, double idle, double loaded,
                   double interval = 0.05) {
  const auto v = [](double x) { return std::isnan(x) ? QJsonValue() : QJsonValue(x); };
  const auto kbps = [](double m) { return std::round(m * 10240) / 10; };
  QJsonObject o{{u"schema"_s, 1},
                {u"start"_s, at.toUTC().toString(Qt::ISODate)},
                {u"start_text"_s, at.toString(u"yyyy/MM/dd(ddd) hh:mm:ss"_s)},
                {u"url1"_s, u"http://%1/big.jpg"_s.arg(host)},
                {u"url2"_s, u"http://%1/s.jpg"_s.arg(host)},
                {u"estimate"_s, QJsonObject{{u"kbps"_s, kbps(mbps)}, {u"mbps"_s, mbps}}},
                {u"interval"_s, QJsonObject{{u"low_kbps"_s, kbps(mbps * (1 - interval))},
                                            {u"high_kbps"_s, kbps(mbps * (1 + interval))}}},
                {u"latency"_s, QJsonObject{{u"idle_ms"_s, v(idle)},
                                           {u"jitter_ms"_s, 0.5},
                                           {u"loaded_download_ms"_s, v(loaded)},
                                           {u"loaded_upload_ms"_s, v(std::isnan(upMbps) ? NAN : loaded * 2)}}},
                {u"warnings"_s, QJsonArray()},
                {u"outcome"_s, QJsonObject{{u"result"_s, u"accepted"_s}}}};
  if (!std::isnan(upMbps)) {
    o.insert(u"upload"_s, QJsonObject{{u"estimate"_s, QJsonObject{{u"kbps"_s, kbps(upMbps)}, {u"mbps"_s, upMbps}}},
                                      {u"interval"_s, QJsonObject{{u"low_kbps"_s, kbps(upMbps * 0.9)},
                                                                  {u"high_kbps"_s, kbps(upMbps * 1.1)}}}});
  }
  return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// A log of JSON lines with uploads and latencies: per host the download with its interval band,
// the upload with its own, and the latencies on an axis of their own; a host of the window's
// entries, and one whose runs had no upload, get only what they have.
TEST_F(HistoryWindowTest, JsonLinesChartUploadIntervalsAndLatencies) {
  const QDateTime day(QDate(2026, 10, 1), QTime(9, 0));
  appendBytes(jsonRun(u"a.example"_s, day, 90, 30, 12, 40) + jsonRun(u"c.example"_s, day, 20, NAN, 50, NAN) +
              jsonRun(u"a.example"_s, day.addDays(1), 80, 20, 14, 60));
  log(run(u"b.example"_s, 3, u"8192.0"_s, u"8.000"_s));
  appendBytes(jsonRun(u"a.example"_s, day.addDays(3), 70, 25, 10, 150));
  HistoryWindow& w = open();
  ASSERT_EQ(w.model->rowCount(), 5);
  HistoryChart& c = *w.chart;
  using F = HistoryChart::Figure;
  const auto ys = [](const QXYSeries* s) {
    QList<double> v;
    for (const QPointF& p : s->points()) v << p.y();
    return v;
  };
  ASSERT_NE(c.seriesOf(u"a.example"_s), nullptr);
  EXPECT_EQ(ys(c.seriesOf(u"a.example"_s)), (QList<double>{90, 80, 70}));
  ASSERT_NE(c.figureOf(u"a.example"_s, F::Upload), nullptr);
  EXPECT_EQ(ys(c.figureOf(u"a.example"_s, F::Upload)), (QList<double>{30, 20, 25}));
  EXPECT_EQ(c.figureOf(u"a.example"_s, F::Upload)->points()[1].x(), double(day.addDays(1).toMSecsSinceEpoch()));
  const std::pair<F, QList<double>> latencies[] = {
      {F::IdleLatency, {12, 14, 10}}, {F::LoadedDownLatency, {40, 60, 150}}, {F::LoadedUpLatency, {80, 120, 300}}};
  for (const auto& [which, expected] : latencies) {
    QLineSeries* s = c.figureOf(u"a.example"_s, which);
    ASSERT_NE(s, nullptr) << int(which);
    EXPECT_EQ(ys(s), expected) << int(which);
    EXPECT_TRUE(s->attachedAxes().contains(c.latencyAxis())) << int(which);
  }
  EXPECT_TRUE(c.chart()->axes(Qt::Vertical).contains(c.latencyAxis()));
  EXPECT_GE(c.latencyAxis()->max(), 300);
  EXPECT_GE(c.speedAxis()->max(), 90 * 1.05);
  EXPECT_TRUE(c.figureOf(u"a.example"_s, F::Upload)->attachedAxes().contains(c.speedAxis()));
  // The bands in Mbps, from the interval's kbps.
  QAreaSeries* down = c.bandOf(u"a.example"_s, false);
  QAreaSeries* up = c.bandOf(u"a.example"_s, true);
  ASSERT_NE(down, nullptr);
  ASSERT_NE(up, nullptr);
  ASSERT_EQ(down->upperSeries()->count(), 3);
  EXPECT_NEAR(down->upperSeries()->at(0).y(), 94.5, 1e-3);
  EXPECT_NEAR(down->lowerSeries()->at(2).y(), 66.5, 1e-3);
  EXPECT_NEAR(up->lowerSeries()->at(1).y(), 18, 1e-3);
  EXPECT_NEAR(up->upperSeries()->at(1).y(), 22, 1e-3);

  // No upload in c's runs, nor a loaded figure: its idle latency and download band only.
  EXPECT_EQ(c.figureOf(u"c.example"_s, F::Upload), nullptr);
  EXPECT_EQ(c.figureOf(u"c.example"_s, F::LoadedDownLatency), nullptr);
  EXPECT_EQ(c.bandOf(u"c.example"_s, true), nullptr);
  ASSERT_NE(c.figureOf(u"c.example"_s, F::IdleLatency), nullptr);
  EXPECT_EQ(ys(c.figureOf(u"c.example"_s, F::IdleLatency)), QList<double>{50});
  ASSERT_NE(c.bandOf(u"c.example"_s, false), nullptr);
  for (const F which : {F::Upload, F::IdleLatency, F::LoadedDownLatency, F::LoadedUpLatency})
    EXPECT_EQ(c.figureOf(u"b.example"_s, which), nullptr);
  EXPECT_EQ(c.bandOf(u"b.example"_s, false), nullptr);
  EXPECT_EQ(ys(c.seriesOf(u"b.example"_s)), QList<double>{8});

  // The hover tells the figures too.
  const int newest = 4;
  EXPECT_TRUE(c.pointText(newest).contains(u"25.000 Mbps"_s)) << c.pointText(newest).toStdString();
  EXPECT_TRUE(c.pointText(newest).contains(u"150.000"_s)) << c.pointText(newest).toStdString();
}

// A dense line's figures are aggregated per pixel column as its download is: fewer points than
// entries, each a median of what its column holds, the bands spanning their columns' extremes.
TEST_F(HistoryWindowTest, ADenseJsonLineAggregatesItsFigures) {
  QByteArray bytes;
  const QDateTime start(QDate(2026, 9, 1), QTime(0, 0));
  double lowest = 1e9, highest = 0;
  for (int i = 0; i < 3000; ++i) {
    const double upMbps = 10 + (i * 37 % 101) / 10.0;
    lowest = std::min(lowest, upMbps);
    highest = std::max(highest, upMbps);
    bytes += jsonRun(u"d.example"_s, start.addSecs(i * 600), 50, upMbps, 10 + i % 7, 30);
  }
  appendBytes(bytes);
  HistoryWindow& w = open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->rowCount() == 3000; }, 10000));
  QLineSeries* upload = w.chart->figureOf(u"d.example"_s, HistoryChart::Figure::Upload);
  ASSERT_NE(upload, nullptr);
  EXPECT_LT(upload->count(), 3000);
  EXPECT_GT(upload->count(), 100);
  for (const QPointF& p : upload->points()) {
    EXPECT_GE(p.y(), lowest);
    EXPECT_LE(p.y(), highest);
  }
  const QList<QPointF> upper = w.chart->bandOf(u"d.example"_s, true)->upperSeries()->points();
  EXPECT_NEAR(std::max_element(upper.begin(), upper.end(), [](QPointF a, QPointF b) { return a.y() < b.y(); })->y(),
              highest * 1.1, 1e-2);
  const QList<QPointF> idle = w.chart->figureOf(u"d.example"_s, HistoryChart::Figure::IdleLatency)->points();
  EXPECT_EQ(idle.size(), upload->count());
  EXPECT_TRUE(
      std::is_sorted(idle.begin(), idle.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); }));
}

QList<double> ys(const QXYSeries* s) {
  QList<double> v;
  for (const QPointF& p : s->points()) v << p.y();
  return v;
}

// The window's entry of a.example, then what `measure --format json` wrote on 127.0.0.1:18799:
// an upload alone (line 4), an error (line 5) and a run of both directions (line 6).
const QString kMeasured = u"127.0.0.1:18799"_s;
QByteArray measuredLines() {
  return QByteArray(qvtest::kMeasuredUploadAlone) + "\n" + qvtest::kMeasuredError + "\n" + qvtest::kMeasuredBoth + "\n";
}

// An upload alone is a run: its upload and latencies are drawn with the host's other runs, its row
// has no download, and only the error is damage. The summary ranks the downloads it has, and the
// host's uploads in a row under them.
TEST_F(HistoryWindowTest, AnUploadAloneIsDrawnAndListedWithoutADownload) {
  log(kA1);
  appendBytes(measuredLines());
  HistoryWindow& w = open();
  ASSERT_EQ(w.model->rowCount(), 3);
  ASSERT_EQ(w.damage().kinds.size(), 1u);
  EXPECT_EQ(w.damage().kinds[0].reason, Text(TextCode::LogNoEstimate));
  EXPECT_EQ(w.damage().kinds[0].count, 1);
  EXPECT_EQ(w.damage().kinds[0].firstLine, 5);

  using F = HistoryChart::Figure;
  HistoryChart& c = *w.chart;
  ASSERT_NE(c.figureOf(kMeasured, F::Upload), nullptr);
  EXPECT_EQ(ys(c.figureOf(kMeasured, F::Upload)), (QList<double>{15.637, 15.569}));
  EXPECT_EQ(ys(c.figureOf(kMeasured, F::IdleLatency)), (QList<double>{0.204, 0.209}));
  EXPECT_EQ(ys(c.figureOf(kMeasured, F::LoadedUpLatency)), (QList<double>{0.203, 0.195}));
  EXPECT_EQ(ys(c.figureOf(kMeasured, F::LoadedDownLatency)), QList<double>{0.212});
  // The download's line, its median and band have the run that measured one, and nothing else.
  EXPECT_EQ(ys(c.seriesOf(kMeasured)), QList<double>{15.526});
  EXPECT_EQ(ys(c.medianOf(kMeasured)), QList<double>{15.526});
  EXPECT_EQ(c.bandOf(kMeasured, false)->upperSeries()->count(), 1);

  // Newest first: the run of both, the upload alone, the window's entry.
  EXPECT_EQ(tableColumn(HistoryModel::kHost), (QStringList{kMeasured, kMeasured, u"a.example"_s}));
  const std::pair<int, QStringList> columns[] = {
      {HistoryModel::kKbps, {u"15898.7"_s, QString(), u"2048.0"_s}},
      {HistoryModel::kMbps, {u"15.526"_s, QString(), u"2.000"_s}},
      {HistoryModel::kUploadKbps, {u"15942.3"_s, u"16012.3"_s, QString()}},
      {HistoryModel::kIdleMs, {u"0.209"_s, u"0.204"_s, QString()}},
      {HistoryModel::kLoadedDownMs, {u"0.212"_s, QString(), QString()}},
      {HistoryModel::kLoadedUpMs, {u"0.195"_s, u"0.203"_s, QString()}},
      {HistoryModel::kWarnings, {u"burst upload:burst"_s, u"upload:burst"_s, QString()}},
      {HistoryModel::kUrl1, {u"http://127.0.0.1:18799/qv/large.jpg"_s, QString(), kA1.url1}}};
  for (const auto& [column, cells] : columns) {
    EXPECT_EQ(tableColumn(column), cells) << column;
    EXPECT_FALSE(w.table->isColumnHidden(column)) << column;
  }
  EXPECT_EQ(w.summaryRows().mid(2),
            (QStringList{kMeasured + u" | 1 回 | 15.526 | 15.526 | 15.526 | 0 回 | - | - | -"_s,
                         kMeasured + u" (上り) | 2 回 | 15.637 | 15.603 | 15.569 | 0 回 | - | - | -"_s}));

  // Exported from the window, as the table shows it: the download's cells empty.
  const QString csv = dir.file(u"out.csv"_s);
  setSaveFileChooser([&](QWidget*, const QString&, const QString&, const QString&) { return csv; });
  w.exportCsv->trigger();
  QFile f(csv);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> rows = f.readAll().split('\n');
  ASSERT_EQ(rows.size(), 5);
  EXPECT_TRUE(rows[2].startsWith(",,2026/12/13(Sun) 15:55:28,,,")) << rows[2].constData();
  EXPECT_TRUE(
      rows[2].endsWith(",,,16012.3,15.637,16006.0,16018.6,0.204,0.027,,0.203,upload:burst,accepted,"
                       "http://127.0.0.1:18799/qv/upload\r"))
      << rows[2].constData();
  EXPECT_TRUE(rows[1].startsWith("http://127.0.0.1:18799/qv/large.jpg,")) << rows[1].constData();
}

// A log of uploads alone (a timer running `measure --upload URL`) is summed up by its uploads, not
// told to have no entries.
TEST_F(HistoryWindowTest, UploadsAloneAreSummedUp) {
  appendBytes(QByteArray(qvtest::kMeasuredUploadAlone) + "\n");
  HistoryWindow& w = open();
  ASSERT_EQ(w.model->rowCount(), 1);
  EXPECT_EQ(w.summaryRows().mid(1),
            QStringList{kMeasured + u" (上り) | 1 回 | 15.637 | 15.637 | 15.637 | 0 回 | - | - | -"_s});
}

// Sorted by the download, an upload alone comes last either way, as does a run without the
// sorted figure; selected, it rings its upload's point, which hovers as any point does.
TEST_F(HistoryWindowTest, AnUploadAloneSortsLastAndIsFoundAtItsUpload) {
  log(kA1);
  appendBytes(measuredLines());
  HistoryWindow& w = open();
  QHeaderView* header = w.table->horizontalHeader();
  const auto click = [&](int column) {
    // The figures' columns reach past a narrow window's edge.
    w.table->scrollTo(w.proxy->index(0, column));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    return tableColumn(column);
  };
  EXPECT_EQ(click(HistoryModel::kKbps), (QStringList{u"2048.0"_s, u"15898.7"_s, QString()}));
  EXPECT_EQ(click(HistoryModel::kKbps), (QStringList{u"15898.7"_s, u"2048.0"_s, QString()}));
  EXPECT_EQ(click(HistoryModel::kUploadKbps), (QStringList{u"15942.3"_s, u"16012.3"_s, QString()}));
  EXPECT_EQ(click(HistoryModel::kUploadKbps), (QStringList{u"16012.3"_s, u"15942.3"_s, QString()}));
  EXPECT_EQ(click(HistoryModel::kWarnings), (QStringList{u"burst upload:burst"_s, u"upload:burst"_s, QString()}));

  // Its row clicked: the one shown second, after the run of both.
  ASSERT_EQ(tableColumn(HistoryModel::kUploadKbps).value(1), u"16012.3"_s);
  w.table->scrollTo(w.proxy->index(1, 0));
  QTest::mouseClick(w.table->viewport(), Qt::LeftButton, {}, cellCenter(1));
  const int alone = w.selectedRow();
  ASSERT_GE(alone, 0);
  ASSERT_TRUE(std::isnan(w.model->mbps(alone)));
  ASSERT_EQ(w.chart->highlight()->count(), 1);
  EXPECT_EQ(w.chart->highlight()->at(0), w.chart->figureOf(kMeasured, HistoryChart::Figure::Upload)->at(0));
  const std::optional<QPoint> at = w.chart->viewportPosition(alone);
  ASSERT_TRUE(at);
  EXPECT_EQ(w.chart->rowNear(*at), alone);
  const QString tip = w.chart->pointText(alone);
  EXPECT_TRUE(tip.contains(u"アップロード: 15.637 Mbps"_s)) << tip.toStdString();
  EXPECT_TRUE(tip.contains(u"アップロード先: http://127.0.0.1:18799/qv/upload"_s)) << tip.toStdString();
  EXPECT_FALSE(tip.contains(u"kbps"_s)) << tip.toStdString();
}

// A log of the window's entries has the table it always had; the first run with figures brings
// their columns, with headers in the window's language and as wide as their texts.
TEST_F(HistoryWindowTest, TheFiguresColumnsComeWithTheFirstRunThatHasThem) {
  log(kA1);
  log(kB2);
  HistoryWindow& w = open();
  QHeaderView* header = w.table->horizontalHeader();
  const auto shownHeaders = [&] {
    QStringList v;
    for (int c = 0; c < HistoryModel::kColumnCount; ++c) {
      if (!w.table->isColumnHidden(c)) v << w.model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    return v;
  };
  EXPECT_EQ(shownHeaders(), (QStringList{u"測定日時"_s, u"ホスト"_s, u"kbps"_s, u"Mbps"_s, u"URL1"_s, u"URL2"_s}));
  EXPECT_EQ(header->count() - header->hiddenSectionCount(), 6);

  appendBytes(QByteArray(qvtest::kMeasuredBoth) + "\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->rowCount() == 3; }, 10000));
  EXPECT_EQ(shownHeaders(), (QStringList{u"測定日時"_s, u"ホスト"_s, u"kbps"_s, u"Mbps"_s, u"アップロード (kbps)"_s,
                                         u"静止時の遅延 (ms)"_s, u"ダウンロード中の遅延 (ms)"_s,
                                         u"アップロード中の遅延 (ms)"_s, u"警告"_s, u"URL1"_s, u"URL2"_s}));
  const QFontMetrics metrics(w.table->font());
  for (int c = HistoryModel::kUploadKbps; c <= HistoryModel::kWarnings; ++c) {
    int widest = 0;
    for (int row = 0; row < w.model->rowCount(); ++row)
      widest = std::max(widest, metrics.horizontalAdvance(w.model->index(row, c).data().toString()));
    EXPECT_GT(w.table->columnWidth(c), widest) << c;
  }
}

// Ctrl+O asks for another log, shows it from its start and follows it instead of the first.
TEST_F(HistoryWindowTest, CtrlOOpensAnotherLogAndFollowsIt) {
  log(kA1);
  log(kB2);
  QTemporaryDir other;
  ASSERT_TRUE(appendResultLog(other.path(), kA4).written);
  const QString otherLog = QDir(other.path()).absoluteFilePath(u"resultlog.txt"_s);
  HistoryWindow& w = open();
  QStringList asked;
  QString answer;  // cancelled first
  setOpenFileChooser([&](QWidget*, const QString&, const QString& suggested, const QString&) {
    asked << suggested;
    return answer;
  });
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w, Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(asked, QStringList{dir.file(u"resultlog.txt"_s)});
  EXPECT_EQ(w.model->rowCount(), 2);  // a cancelled dialog changes nothing

  answer = otherLog;
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w, Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(tableColumn(), QStringList{kA4.started});
  EXPECT_TRUE(w.windowTitle().endsWith(otherLog)) << qPrintable(w.windowTitle());
  EXPECT_EQ(w.chart->seriesOf(u"b.example"_s), nullptr);
  EXPECT_EQ(w.summaryRows().size(), 2);
  EXPECT_EQ(w.status->text(), u"1 件の記録"_s);

  log(kA3);  // the first log no longer concerns the window
  ASSERT_TRUE(appendResultLog(other.path(), kB2).written);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->rowCount() == 2; }, 10000));
  EXPECT_EQ(tableColumn(), (QStringList{kA4.started, kB2.started}));
}

// The range box, used from the keyboard, limits the time axis to the last days before the
// newest entry; "すべて" shows the oldest again.
TEST_F(HistoryWindowTest, TheRangeSelectorLimitsTheTimeAxisToTheLastDays) {
  log(run(u"a.example"_s, 1, u"2048.0"_s, u"2.000"_s));
  log(run(u"a.example"_s, 15, u"2048.0"_s, u"2.000"_s));
  log(run(u"a.example"_s, 28, u"2048.0"_s, u"2.000"_s));
  HistoryWindow& w = open();
  auto day = [](int d) { return QDateTime(QDate(2026, 10, d), QTime(12, 0)); };
  auto shown = [&](const QDateTime& t) { return w.chart->timeAxis()->min() <= t && t <= w.chart->timeAxis()->max(); };
  EXPECT_EQ(w.range->currentText(), u"すべて"_s);
  EXPECT_TRUE(shown(day(1)) && shown(day(28)));
  // The axis fits the data, not a fixed span: a day or so either side at most.
  EXPECT_GT(w.chart->timeAxis()->min(), day(1).addDays(-2));
  EXPECT_LT(w.chart->timeAxis()->max(), day(28).addDays(2));

  w.range->setFocus();
  QTest::keyClick(w.range, Qt::Key_Up);
  ASSERT_EQ(w.range->currentText(), u"30 日"_s);
  EXPECT_TRUE(shown(day(1)) && shown(day(28)));
  QTest::keyClick(w.range, Qt::Key_Up);
  ASSERT_EQ(w.range->currentText(), u"7 日"_s);
  EXPECT_FALSE(shown(day(15)));
  EXPECT_TRUE(shown(day(28)) && shown(day(21).addSecs(60)));

  // An entry past the shown end moves the week along.
  log(run(u"a.example"_s, 30, u"2048.0"_s, u"2.000"_s));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->rowCount() == 4; }, 10000));
  EXPECT_TRUE(shown(day(30)));
  EXPECT_FALSE(shown(day(22)));

  QTest::keyClick(w.range, Qt::Key_Down);
  QTest::keyClick(w.range, Qt::Key_Down);
  ASSERT_EQ(w.range->currentText(), u"すべて"_s);
  EXPECT_TRUE(shown(day(1)));
}

// Every column shown but the stretched last one is as wide as its widest text, long or short.
TEST_F(HistoryWindowTest, ColumnsFitTheirText) {
  log(kA1);
  log({u"http://a-much-longer-host-name.example.jp:8080/some/deeper/path/big.jpg"_s, u"http://x/s.jpg"_s,
       u"2026/10/02(金) 12:00:00"_s, u"1234567.5"_s, u"1205.632"_s});
  HistoryWindow& w = open();
  const QFontMetrics metrics(w.table->font());
  for (int c = 0; c < HistoryModel::kColumnCount - 1; ++c) {
    if (w.table->isColumnHidden(c)) continue;
    int widest = 0;
    for (int row = 0; row < w.model->rowCount(); ++row)
      widest = std::max(widest, metrics.horizontalAdvance(w.model->index(row, c).data().toString()));
    EXPECT_GT(w.table->columnWidth(c), widest) << c;
    EXPECT_LT(w.table->columnWidth(c), widest + 60) << c;
  }
}

// Beside the entries, the median of the last runs: a single dip leaves it, a lasting change
// moves it once most of the runs have it.
TEST_F(HistoryWindowTest, TheMedianLineFollowsLastingChangesAndIgnoresADip) {
  const QList<double> speeds{10, 10, 10, 10, 10, 1, 10, 10, 10, 10, 4, 4, 4, 4, 4, 4};
  for (int i = 0; i < 15; ++i)
    log(run(u"a.example"_s, i + 1, QString::number(speeds[i] * 1024, 'f', 1), QString::number(speeds[i], 'f', 3)));
  HistoryWindow& w = open();
  auto medians = [&] {
    QList<double> v;
    for (const QPointF& p : w.chart->medianOf(u"a.example"_s)->points()) v << p.y();
    return v;
  };
  ASSERT_EQ(HistoryChart::kMedianRuns, 9);
  EXPECT_EQ(medians(), (QList<double>{10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 4, 4}));
  log(run(u"a.example"_s, 16, u"4096.0"_s, u"4.000"_s));
  ASSERT_TRUE(QTest::qWaitFor([&] { return medians().size() == 16; }, 10000));
  EXPECT_EQ(medians().back(), 4);
  // Each median sits at its entry's time.
  const QList<QPointF> dots = w.chart->seriesOf(u"a.example"_s)->points();
  const QList<QPointF> line = w.chart->medianOf(u"a.example"_s)->points();
  for (qsizetype i = 0; i < dots.size(); ++i) EXPECT_EQ(line[i].x(), dots[i].x()) << i;
}

TEST_F(HistoryWindowTest, AReplacedLogIsShownAfresh) {
  log(kA1);
  log(kB2);
  HistoryWindow& w = open();
  QTemporaryDir other;
  ASSERT_TRUE(appendResultLog(other.path(), kA4).written);
  const QString target = dir.file(u"resultlog.txt"_s);
  ASSERT_TRUE(QFile::remove(target));
  ASSERT_TRUE(QFile::rename(other.filePath(u"resultlog.txt"_s), target));
  ASSERT_TRUE(QTest::qWaitFor([&] { return tableColumn() == QStringList{kA4.started}; }, 10000));
  EXPECT_EQ(w.chart->seriesOf(u"b.example"_s), nullptr);
  EXPECT_EQ(w.chart->seriesOf(u"a.example"_s)->count(), 1);
}

// The log is known by the file it is, not by its name or its first bytes: each way of putting
// another file in its place (with the same beginning, so that only the identity tells) shows that
// file's entries and no others, and appends to it are followed from then on.
struct Replacement {
  const char* name;
  // Puts a file holding `bytes` where the window's log is (the log path, or what a link to it names).
  void (*put)(const QString& log, const QString& spare, const QByteArray& bytes);
  bool linked;  // the window's log is a symbolic link to a file beside it
};
void PrintTo(const Replacement& r, std::ostream* os) { *os << r.name; }

void writeWhole(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
  QFile f(path);
  ASSERT_TRUE(f.open(mode));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

class HistoryFollowsTheFile : public HistoryWindowTest, public ::testing::WithParamInterface<Replacement> {};

TEST_P(HistoryFollowsTheFile, ShowsTheNewFileOnlyAndFollowsIt) {
  const QString log = dir.file(u"resultlog.txt"_s);
  const QString first = dir.file(u"first.txt"_s);
  const QString spare = dir.file(u"spare.txt"_s);
  const QByteArray before = resultLogBytes(kA1) + resultLogBytes(kB2);
  if (GetParam().linked) {
    writeWhole(first, before);
    ASSERT_TRUE(QFile::link(first, log));
  } else {
    writeWhole(log, before);
  }
  HistoryWindow& w = open();
  ASSERT_EQ(w.model->rowCount(), 2);

  // The same first entry, then others: as long or longer, so that neither size nor head tells.
  GetParam().put(log, spare, resultLogBytes(kA1) + resultLogBytes(kA3) + resultLogBytes(kA4));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return tableColumn() == QStringList{kA4.started, kA3.started, kA1.started};
      },
      10000))
      << qPrintable(tableColumn().join(u", "_s));
  EXPECT_EQ(w.chart->seriesOf(u"b.example"_s), nullptr);
  EXPECT_EQ(w.chart->seriesOf(u"a.example"_s)->count(), 3);
  EXPECT_EQ(w.damagedCount(), 0);

  // What is appended to the new file shows; the old file is no longer followed.
  if (QFileInfo::exists(first)) writeWhole(first, resultLogBytes(kB2), QIODevice::WriteOnly | QIODevice::Append);
  const QString now = QFileInfo(log).canonicalFilePath();
  writeWhole(now, resultLogBytes(run(u"c.example"_s, 5, u"5120.0"_s, u"5.000"_s)),
             QIODevice::WriteOnly | QIODevice::Append);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->rowCount() == 4; }, 10000));
  EXPECT_NE(w.chart->seriesOf(u"c.example"_s), nullptr);
  EXPECT_EQ(w.chart->seriesOf(u"b.example"_s), nullptr);
  EXPECT_EQ(w.status->text(), u"4 件の記録"_s);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HistoryFollowsTheFile,
    ::testing::Values(
        // A writer that saves by a temporary file and a rename.
        Replacement{"RenamedOver",
                    [](const QString& log, const QString& spare, const QByteArray& bytes) {
                      writeWhole(spare, bytes);
                      ASSERT_EQ(::rename(QFile::encodeName(spare).constData(), QFile::encodeName(log).constData()), 0);
                    },
                    false},
        // Cut to nothing and written again in place: the same file, read again from its start.
        Replacement{"TruncatedAndRewritten",
                    [](const QString& log, const QString&, const QByteArray& bytes) {
                      ASSERT_EQ(::truncate(QFile::encodeName(log).constData(), 0), 0);
                      QTest::qWait(300);  // the window sees the empty file before the new bytes
                      writeWhole(log, bytes, QIODevice::WriteOnly | QIODevice::Append);
                    },
                    false},
        // A link to the log, pointed at another file as `ln -sfn` does.
        Replacement{"SymlinkRetargeted",
                    [](const QString& log, const QString& spare, const QByteArray& bytes) {
                      writeWhole(spare, bytes);
                      const QString link = log + u".new"_s;
                      ASSERT_TRUE(QFile::link(spare, link));
                      ASSERT_EQ(::rename(QFile::encodeName(link).constData(), QFile::encodeName(log).constData()), 0);
                    },
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// Cut shorter: the entries that are gone go from the table, chart and summary.
TEST_F(HistoryWindowTest, ATruncatedLogShowsWhatIsLeft) {
  log(kA1);
  log(kB2);
  log(kA3);
  HistoryWindow& w = open();
  ASSERT_EQ(w.model->rowCount(), 3);
  const QString path = dir.file(u"resultlog.txt"_s);
  ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), resultLogBytes(kA1).size()), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->rowCount() == 1; }, 10000));
  EXPECT_EQ(tableColumn(), QStringList{kA1.started});
  EXPECT_EQ(w.chart->seriesOf(u"b.example"_s), nullptr);
  EXPECT_EQ(w.summaryRows().size(), 2);
  ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 0), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->rowCount() == 0; }, 10000));
  EXPECT_EQ(w.status->text(), u"0 件の記録"_s);
}

// A large log is read block by block off the window's thread: the window is there at once with
// the first block, tells how far reading has come, and ends with every entry in file order.
TEST_F(HistoryWindowTest, ALargeLogIsShownAtOnceAndReadOnWithProgress) {
  QByteArray bytes;
  const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
  constexpr int kEntries = 60000;  // some 7 MB: several blocks
  for (int i = 0; i < kEntries; ++i)
    bytes +=
        resultLogBytes({u"http://e.example/big.jpg"_s, u"http://e.example/s.jpg"_s,
                        start.addSecs(i * 300).toString(u"yyyy/MM/dd(ddd) hh:mm:ss"_s),
                        QString::number(1024 + i % 100, 'f', 1), QString::number((1024 + i % 100) / 1024.0, 'f', 3)});
  appendBytes(bytes);
  window = std::make_unique<HistoryWindow>(dir.file(u"resultlog.txt"_s));
  HistoryWindow& w = *window;
  // Before the event loop has run: the first block only, and the progress.
  EXPECT_TRUE(w.loading());
  EXPECT_GT(w.model->rowCount(), 0);
  EXPECT_LT(w.model->rowCount(), kEntries);
  EXPECT_TRUE(w.status->text().contains(u"記録を読み込み中"_s)) << qPrintable(w.status->text());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.loading(); }, 60000));
  ASSERT_EQ(w.model->rowCount(), kEntries);
  EXPECT_EQ(w.status->text(), u"%1 件の記録"_s.arg(kEntries));
  for (int row : {0, 12345, kEntries - 1}) EXPECT_EQ(w.model->record(row).line, row * 3 + 1) << row;
  EXPECT_EQ(w.proxy->mapToSource(w.proxy->index(0, 0)).row(), kEntries - 1);  // newest first
  EXPECT_EQ(w.summaryRows().value(1).section(u" | "_s, 1, 1), u"%1 回"_s.arg(kEntries));
}

// The table keeps the log's texts as written, however they are written: a comma decimal point,
// more decimals than the window writes, a weekday of another locale, no readable time, a character
// outside ASCII; each row gives back the entry the reader read.
TEST_F(HistoryWindowTest, RowsGiveBackTheEntriesAsRead) {
  const QList<ResultLogEntry> entries{
      kA1,
      {u"http://a.example/big.jpg"_s, u"http://a.example/s.jpg"_s, u"2026/10/02(Fri) 12:00:00"_s, u"2048,0"_s,
       u"2,000"_s},
      {u"http://b.example/big.jpg"_s, u"http://b.example/s.jpg"_s, u"2026/10/03(土) 12:00:00"_s, u"7812.50"_s,
       u"7.6294"_s},
      {u"http://b.example/big.jpg"_s, u"http://b.example/s.jpg"_s, u"sometime"_s, u"1.0"_s, u"0.001"_s},
      {u"http://c.example/é.jpg"_s, u"http://c.example/s.jpg"_s, u"2026/10/04(水) 12:00:00"_s, u"-0.0"_s, u"0.000"_s},
  };
  for (const ResultLogEntry& e : entries) log(e);
  HistoryWindow& w = open();
  const LogChunk read = readResultLog(dir.file(u"resultlog.txt"_s));
  ASSERT_EQ(w.model->rowCount(), static_cast<int>(read.records.size()));
  for (int row = 0; row < w.model->rowCount(); ++row) {
    const LogRecord shown = w.model->record(row);
    const LogRecord& r = read.records[size_t(row)];
    EXPECT_EQ(shown.started, r.started) << row;
    EXPECT_EQ(shown.kbpsText, r.kbpsText) << row;
    EXPECT_EQ(shown.mbpsText, r.mbpsText) << row;
    EXPECT_EQ(shown.url1, r.url1) << row;
    EXPECT_EQ(shown.url2, r.url2) << row;
    EXPECT_EQ(shown.line, r.line) << row;
    EXPECT_EQ(shown.time, r.time) << row;
    EXPECT_EQ(w.model->index(row, HistoryModel::kKbps).data().toString(), r.kbpsText) << row;
    EXPECT_EQ(w.model->index(row, HistoryModel::kMbps).data().toString(), r.mbpsText) << row;
  }
}

// Entries written under different locales carry their writers' weekday names; the table shows
// every date in one language, the viewer's, from the time read. The log's text itself is kept as
// written (exports carry it).
TEST_F(HistoryWindowTest, DatesAreShownInTheViewersLanguage) {
  const ResultLogEntry english{u"http://a.example/big.jpg"_s, u"http://a.example/s.jpg"_s,
                               u"2026/10/04(Sun) 09:30:00"_s, u"2048.0"_s, u"2.000"_s};
  const ResultLogEntry japanese{u"http://a.example/big.jpg"_s, u"http://a.example/s.jpg"_s,
                                u"2026/10/11(日) 09:30:00"_s, u"2048.0"_s, u"2.000"_s};
  const ResultLogEntry unreadable{u"http://a.example/big.jpg"_s, u"http://a.example/s.jpg"_s, u"sometime"_s,
                                  u"2048.0"_s, u"2.000"_s};
  for (const ResultLogEntry& e : {english, japanese, unreadable}) log(e);
  HistoryWindow& w = open();
  const QStringList japaneseView{u"2026/10/11(日) 09:30:00"_s, u"2026/10/04(日) 09:30:00"_s, u"sometime"_s};
  EXPECT_EQ(tableColumn(), japaneseView);
  EXPECT_EQ(w.model->record(0).started, english.started);
  EXPECT_EQ(w.chart->pointText(0).section(u'\n', 0, 0), japaneseView[1]);

  removeInstalledTranslations();
  HistoryWindow inEnglish(dir.file(u"resultlog.txt"_s));
  QStringList englishView;
  for (int i = 0; i < inEnglish.proxy->rowCount(); ++i) englishView << inEnglish.proxy->index(i, 0).data().toString();
  EXPECT_EQ(englishView, (QStringList{u"2026/10/11(Sun) 09:30:00"_s, u"2026/10/04(Sun) 09:30:00"_s, u"sometime"_s}));
  EXPECT_EQ(inEnglish.model->record(1).started, japanese.started);
}

// A FIFO by the log's name (no writer ever comes) must not hold the window in open(): it opens at
// once and says why nothing is shown; a real log put there later is read.
TEST_F(HistoryWindowTest, AFifoOpensWithoutBlockingAndIsRefused) {
  const QString path = dir.file(u"resultlog.txt"_s);
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  HistoryWindow& w = open();
  EXPECT_EQ(w.model->rowCount(), 0);
  EXPECT_EQ(w.status->text(), u"%1 は通常のファイルではありません。記録ファイルだけを読んで追います"_s.arg(
                                  QFileInfo(path).absoluteFilePath()));
  QTemporaryDir other;
  ASSERT_TRUE(appendResultLog(other.path(), kA1).written);
  ASSERT_EQ(
      ::rename(QFile::encodeName(other.filePath(u"resultlog.txt"_s)).constData(), QFile::encodeName(path).constData()),
      0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->rowCount() == 1; }, 10000));
  EXPECT_EQ(w.status->text(), u"1 件の記録"_s);
}

// 20 MB of bare entry tags is millions of damaged entries: the window counts them by kind and
// tells each kind once, in bounded memory (every test runs in a process of its own, so the peak
// is this log's).
TEST_F(HistoryWindowTest, MillionsOfDamagedLinesAreCountedByKindInBoundedMemory) {
  constexpr int kLines = 20 * 1024 * 1024 / 8;
  QByteArray bytes;
  bytes.reserve(kLines * 8);
  for (int i = 0; i < kLines; ++i) bytes += "URL1:,\r\n";
  appendBytes(bytes);
  log(kA1);
  appendBytes(resultLogBytes(kB2).first(30));
  bytes = {};
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  HistoryWindow& w = open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.loading(); }, 60000));
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(w.model->rowCount(), 1);
  ASSERT_EQ(w.damage().kinds.size(), 1u);
  EXPECT_EQ(w.damage().kinds[0].count, kLines);
  EXPECT_EQ(w.damage().kinds[0].firstLine, 1);
  EXPECT_EQ(w.damage().kinds[0].lastLine, kLines);
  EXPECT_EQ(w.damagedCount(), kLines + 1);
  EXPECT_EQ(w.status->text(),
            u"1 件の記録　%1 件の不正な記録を読み飛ばしました（「,URL2:,」がありません %2 件、"
            u"末尾の書きかけ 1 件）"_s.arg(kLines + 1)
                .arg(kLines));
  EXPECT_EQ(
      w.status->toolTip(),
      u"「,URL2:,」がありません: %1 回、%2 行目から %1 行目\n末尾の書きかけの記録 (%3 行目)"_s.arg(kLines).arg(1).arg(
          kLines + 4));
#ifndef QV_SANITIZED
  // Far below the 32 bytes a kept report would take for each of them. Not under the sanitizers:
  // their allocator keeps freed blocks (a quarantine of 256 MB) and the peak says nothing then.
  EXPECT_LT((after.ru_maxrss - before.ru_maxrss) * 1024L, 40L * 1024 * 1024) << after.ru_maxrss << " KiB";
#endif
}

TEST_F(HistoryWindowTest, HeaderClicksSortAndASelectedRowRingsItsPoint) {
  for (const auto& e : {kA1, kB2, kA3, kA4}) log(e);
  HistoryWindow& w = open();
  EXPECT_EQ(tableColumn(), (QStringList{kA4.started, kA3.started, kB2.started, kA1.started}));

  QHeaderView* header = w.table->horizontalHeader();
  const QPoint kbpsHeader(header->sectionViewportPosition(HistoryModel::kKbps) + 10, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, kbpsHeader);
  const QStringList ascending = tableColumn(HistoryModel::kKbps);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, kbpsHeader);
  const QStringList descending = tableColumn(HistoryModel::kKbps);
  // Numbers, not texts: 8192.0 is the largest although "3072.0" sorts after it as text.
  EXPECT_EQ(descending, (QStringList{u"8192.0"_s, u"3072.0"_s, u"2048.0"_s, u"1024.0"_s}));
  EXPECT_EQ(ascending, (QStringList{u"1024.0"_s, u"2048.0"_s, u"3072.0"_s, u"8192.0"_s}));

  // Click the 8192 kbps row: the ring sits on b.example's point.
  QTest::mouseClick(w.table->viewport(), Qt::LeftButton, {}, cellCenter(0));
  ASSERT_EQ(w.chart->highlight()->count(), 1);
  EXPECT_EQ(w.chart->highlight()->at(0), w.chart->seriesOf(u"b.example"_s)->at(0));
  // The arrow key moves the selection, and the ring with it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  ASSERT_EQ(w.selectedRow(), 3);  // kA4
  EXPECT_EQ(w.chart->highlight()->at(0), w.chart->seriesOf(u"a.example"_s)->at(2));
  EXPECT_EQ(w.chart->highlight()->at(0).y(), 3.0);
}

TEST_F(HistoryWindowTest, HoveringAPointShowsItsEntryAndClickingSelectsItsRow) {
  log(kA1);
  log(kB2);
  log(kA3);
  HistoryWindow& w = open();
  const std::optional<QPoint> at = w.chart->viewportPosition(1);  // kB2
  ASSERT_TRUE(at.has_value());
  // b.example has a single point: nothing to hover but the point itself.
  QTest::mouseMove(w.chart->viewport(), *at + QPoint(3, -2));
  ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 10000));
  EXPECT_EQ(QToolTip::text(),
            u"2026/10/02(金) 12:00:00\n8192.0 kbps  8.000 Mbps\nURL1: http://b.example/big.jpg\n"
            u"URL2: http://b.example/s.jpg"_s);

  // Away from every point the tip goes.
  QTest::mouseMove(w.chart->viewport(), *at + QPoint(40, 40));
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 10000));

  QTest::mouseClick(w.chart->viewport(), Qt::LeftButton, {}, *at);
  EXPECT_EQ(w.selectedRow(), 1);
  ASSERT_EQ(w.chart->highlight()->count(), 1);
  EXPECT_EQ(w.chart->highlight()->at(0).y(), 8.0);
  EXPECT_EQ(w.proxy->mapToSource(w.table->currentIndex()).row(), 1);
}

TEST_F(HistoryWindowTest, ExportsTheShownEntriesThroughTheFileMenu) {
  log(kA1);
  log(kB2);
  HistoryWindow& w = open();
  QString chosen = dir.file(u"out.csv"_s);
  QString filterSeen;
  setSaveFileChooser([&](QWidget*, const QString&, const QString&, const QString& filter) {
    filterSeen = filter;
    return chosen;
  });
  auto chooseFromFileMenu = [&](Qt::Key key) {
    QTest::keyClick(&w, Qt::Key_F, Qt::AltModifier);
    QMenu* popup = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 10000));
    EXPECT_EQ(popup, w.fileMenu);
    QTest::keyClick(popup, key);
  };
  const auto readFile = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  const std::vector<LogRecord> newestFirst{w.model->record(1), w.model->record(0)};

  chooseFromFileMenu(Qt::Key_C);
  EXPECT_EQ(filterSeen, u"CSV (*.csv)"_s);
  EXPECT_EQ(readFile(chosen), historyCsv(newestFirst));

  chosen = dir.file(u"out.json"_s);
  chooseFromFileMenu(Qt::Key_J);
  EXPECT_EQ(readFile(chosen), historyJson(newestFirst));

  // Cancelled: nothing written. A folder that does not exist: the error box.
  chosen.clear();
  chooseFromFileMenu(Qt::Key_C);
  EXPECT_TRUE(boxes.entries.empty());
  chosen = dir.file(u"no/such/dir/out.csv"_s);
  chooseFromFileMenu(Qt::Key_C);
  ASSERT_EQ(boxes.entries.size(), 1u);
  EXPECT_EQ(boxes.entries[0].kind, MessageRecorder::Kind::Error);
  EXPECT_EQ(boxes.entries[0].text, u"ファイル %1 を作成できません."_s.arg(chosen));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

// An export that the disk cannot take (the file size limit makes the kernel refuse the write,
// as a full disk would): the error box, and the previous export stays as it was, with nothing
// left beside it. Small exports fail only at the final flush, which once went unchecked.
TEST_F(HistoryWindowTest, AnExportTheDiskRefusesKeepsThePreviousFile) {
  for (int day = 1; day <= 20; ++day) {
    log(run(u"a.example"_s, day, u"2048.0"_s, u"2.000"_s));
    log(run(u"b.example"_s, day, u"8192.0"_s, u"8.000"_s));
  }
  HistoryWindow& w = open();
  ASSERT_EQ(w.model->rowCount(), 40);
  const QString target = dir.file(u"out.json"_s);
  const QByteArray previous(4096, 'p');
  {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(previous), previous.size());
  }
  setSaveFileChooser([&](QWidget*, const QString&, const QString&, const QString&) { return target; });
  const QStringList before = QDir(dir.path()).entryList(QDir::Files);
  for (bool json : {true, false}) {
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 1000;  // well below the export, well above nothing
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    (json ? w.exportJson : w.exportCsv)->trigger();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    ASSERT_EQ(boxes.entries.size(), json ? 1u : 2u);
    EXPECT_EQ(boxes.entries.back().text, u"ストリームへの書き込みエラー."_s);
    EXPECT_TRUE(w.statusBar()->currentMessage().isEmpty()) << w.statusBar()->currentMessage().toStdString();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), previous);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
  }
}

TEST_F(HistoryWindowTest, AMissingLogIsWaitedFor) {
  HistoryWindow& w = open();
  EXPECT_EQ(w.model->rowCount(), 0);
  EXPECT_EQ(w.status->text(), u"%1 はまだありません"_s.arg(dir.file(u"resultlog.txt"_s)));
  log(kA1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->rowCount() == 1; }, 10000));
  EXPECT_EQ(w.status->text(), u"1 件の記録"_s);
}

// Started with the log's bare name, the window says in full which file it shows and waits for.
TEST_F(HistoryWindowTest, NamesTheLogByItsFullPath) {
  const QString before = QDir::currentPath();
  QDir::setCurrent(dir.path());
  HistoryWindow w(u"resultlog.txt"_s);
  QDir::setCurrent(before);
  const QString full = QFileInfo(dir.file(u"resultlog.txt"_s)).absoluteFilePath();
  EXPECT_EQ(w.windowTitle(), u"Quorvel 測定履歴 - %1"_s.arg(full));
  EXPECT_EQ(w.status->text(), u"%1 はまだありません"_s.arg(full));
}

// Started without a file, the window looks where the main window writes when started from the
// same folder: there, else in run/ (the run script's), else where the package's hourly timer
// writes (the state folder). Until one holds a log it names every place it looked, and follows
// the first that gets one.
TEST_F(HistoryWindowTest, WithoutAFileLooksWhereTheMainWindowWritesAndNamesThePlaces) {
  ASSERT_TRUE(QDir(dir.path()).mkdir(u"run"_s));
  const QString state = dir.file(u"state"_s);
  const QByteArray oldState = qgetenv("XDG_STATE_HOME");
  qputenv("XDG_STATE_HOME", QFile::encodeName(state));
  const QString here = QFileInfo(dir.file(u"resultlog.txt"_s)).absoluteFilePath();
  const QString run = QFileInfo(dir.file(u"run/resultlog.txt"_s)).absoluteFilePath();
  const QString timer = state + u"/quorvel/resultlog.txt"_s;
  HistoryWindow w{QString()};
  EXPECT_EQ(w.status->text(), u"%1、%2、%3 はまだありません"_s.arg(here, run, timer));
  ASSERT_TRUE(appendResultLog(dir.file(u"run"_s), kA1).written);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->rowCount() == 1; }, 10000));
  EXPECT_EQ(w.windowTitle(), u"Quorvel 測定履歴 - %1"_s.arg(run));
  EXPECT_EQ(w.status->text(), u"1 件の記録"_s);

  // With a log in every place, the working directory's is the one.
  log(kB2);
  log(kA3);
  ASSERT_TRUE(QDir().mkpath(state + u"/quorvel"_s));
  ASSERT_TRUE(appendResultLog(state + u"/quorvel"_s, kA4).written);
  HistoryWindow both{QString()};
  EXPECT_EQ(both.windowTitle(), u"Quorvel 測定履歴 - %1"_s.arg(here));
  EXPECT_EQ(both.model->rowCount(), 2);

  // Started from a folder without a log of its own (the menu starts it in the home folder): the
  // timer's log.
  const QString before = QDir::currentPath();
  QDir::setCurrent(state);
  HistoryWindow menu{QString()};
  QDir::setCurrent(before);
  if (oldState.isNull()) {
    qunsetenv("XDG_STATE_HOME");
  } else {
    qputenv("XDG_STATE_HOME", oldState);
  }
  EXPECT_EQ(menu.windowTitle(), u"Quorvel 測定履歴 - %1"_s.arg(timer));
  EXPECT_EQ(menu.model->rowCount(), 1);
}

// Ctrl+W and Ctrl+Q close the window, as in other viewers.
class HistoryCloseKeys : public HistoryWindowTest, public ::testing::WithParamInterface<Qt::Key> {};

TEST_P(HistoryCloseKeys, CloseTheWindow) {
  HistoryWindow& w = open();
  QTest::keyClick(&w, GetParam(), Qt::ControlModifier);
  EXPECT_FALSE(w.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Keys, HistoryCloseKeys, ::testing::Values(Qt::Key_W, Qt::Key_Q),
                         [](const auto& info) { return info.param == Qt::Key_W ? "CtrlW" : "CtrlQ"; });

TEST_F(HistoryWindowTest, TheChartGrowsWithTheWindow) {
  log(kA1);
  HistoryWindow& w = open();
  const QSize before = w.chart->size();
  w.resize(w.width() + 300, w.height() + 300);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.chart->width() > before.width(); }, 10000));
  EXPECT_GT(w.chart->height(), before.height());
}

}  // namespace
}  // namespace qv
