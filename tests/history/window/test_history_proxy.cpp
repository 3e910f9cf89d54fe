// The table's order over the compact model: whatever way rows arrive (at the start, at the end,
// spread among the shown ones, with URL pairs never seen), the order is the one a full sort
// gives, both mappings agree, and a selected row stays selected on its entry.
#include <QItemSelectionModel>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include "history/historylog.h"
#include "history/window/historymodel.h"
#include "history/window/historyproxy.h"

using namespace Qt::StringLiterals;

namespace qv {
namespace {

LogRecord entry(int line, const QString& host, int day, double kbps) {
  LogRecord r;
  r.line = line;
  r.url1 = u"http://%1/big.jpg"_s.arg(host);
  r.url2 = u"http://%1/s.jpg"_s.arg(host);
  r.started = u"2026/10/%1(木) 12:00:00"_s.arg(day, 2, 10, QLatin1Char('0'));
  r.time = parseRunDateTime(r.started);
  r.kbps = kbps;
  r.mbps = kbps / 1024;
  r.kbpsText = QString::number(kbps, 'f', 1);
  r.mbpsText = QString::number(kbps / 1024, 'f', 3);
  return r;
}

struct Column {
  int column;
  Qt::SortOrder order;
};

class HistoryProxyOrder : public ::testing::TestWithParam<Column> {};

LogRecord withFigures(LogRecord r, double upKbps, double idleMs, const QString& warnings) {
  RunFigures f;
  f.value[RunFigures::UpKbps] = upKbps;
  f.value[RunFigures::IdleMs] = idleMs;
  f.warnings = warnings;
  f.result = u"accepted"_s;
  r.figures = f;
  return r;
}

// A run of `measure --upload` alone: no download, its host the upload's.
LogRecord uploadAlone(int line, const QString& host, int day, double upKbps, double idleMs, const QString& warnings) {
  LogRecord r = entry(line, host, day, 0);
  r.url1 = r.url2 = r.kbpsText = r.mbpsText = QString();
  r.uploadUrl = u"http://%1/qv/upload"_s.arg(host);
  r.kbps = r.mbps = std::numeric_limits<double>::quiet_NaN();
  return withFigures(r, upKbps, idleMs, warnings);
}

TEST_P(HistoryProxyOrder, StaysSortedAsRowsArriveAndKeepsTheSelection) {
  HistoryModel model;
  HistorySortProxy proxy(&model);
  QItemSelectionModel selection(&proxy);
  const int column = GetParam().column;
  proxy.sort(column, GetParam().order);
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  // Values that interleave with those shown before, a new host in each batch but the first, runs
  // without the download or another figure, warnings not met before.
  const std::vector<std::vector<LogRecord>> batches{
      {entry(1, u"b.example"_s, 10, 5000), withFigures(entry(4, u"a.example"_s, 12, 1000), 700, 12.5, u"burst"_s),
       entry(7, u"b.example"_s, 14, 9000)},
      {uploadAlone(9, u"c.example"_s, 11, 3000, 20, u"upload:burst"_s), entry(10, u"c.example"_s, 11, 3000),
       withFigures(entry(13, u"a.example"_s, 20, 7000), kNone, 8, QString())},
      {entry(16, u"a.example"_s, 2, 2000), uploadAlone(18, u"0.example"_s, 13, 900, kNone, u"burst upload:burst"_s),
       entry(19, u"0.example"_s, 13, 8000), entry(22, u"b.example"_s, 25, 4000),
       withFigures(entry(25, u"a.example"_s, 12, 1000), 700, kNone, u"burst"_s)},
      {entry(28, u"d.example"_s, 30, 6000), uploadAlone(30, u"e.example"_s, 30, 5000, 3, QString())},
  };
  int selectedLine = 0;
  for (const auto& batch : batches) {
    model.appendRecords(batch);
    if (selectedLine == 0) {
      selection.select(proxy.index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      selectedLine = model.record(proxy.mapToSource(proxy.index(1, 0)).row()).line;
    }
    ASSERT_EQ(proxy.rowCount(), model.rowCount());
    // What a sort of everything gives: by the column's value, ties in the file's order (reversed
    // when descending), as the proxy keeps them; a figure a row has not after all the others.
    const auto figure = [](double v) { return std::isnan(v) ? std::nullopt : std::optional<QVariant>(v); };
    const auto key = [&](int row) -> std::optional<QVariant> {
      switch (column) {
        case HistoryModel::kStarted: return QVariant(model.timeKey(row));
        case HistoryModel::kKbps: return figure(model.kbps(row));
        case HistoryModel::kUploadKbps:
        case HistoryModel::kIdleMs: return figure(model.figure(row, HistoryModel::figureOfColumn(column)));
        case HistoryModel::kWarnings: {
          const QString w = model.warnings(row);
          return w.isEmpty() ? std::nullopt : std::optional<QVariant>(w);
        }
        default: return model.index(row, column).data();
      }
    };
    std::vector<int> expected, absent;
    for (int row = 0; row < model.rowCount(); ++row) (key(row) ? expected : absent).push_back(row);
    std::stable_sort(expected.begin(), expected.end(),
                     [&](int a, int b) { return QVariant::compare(*key(a), *key(b)) == QPartialOrdering::Less; });
    if (GetParam().order == Qt::DescendingOrder) {
      std::reverse(expected.begin(), expected.end());
      std::reverse(absent.begin(), absent.end());
    }
    expected.insert(expected.end(), absent.begin(), absent.end());
    for (int i = 0; i < proxy.rowCount(); ++i) {
      const int row = proxy.mapToSource(proxy.index(i, 0)).row();
      EXPECT_EQ(key(row), key(expected[size_t(i)])) << i;
      // Absent figures keep the file's order among themselves too.
      if (!key(row)) {
        EXPECT_EQ(row, expected[size_t(i)]) << i;
      }
      EXPECT_EQ(proxy.mapFromSource(model.index(row, 0)).row(), i);
      EXPECT_EQ(proxy.index(i, HistoryModel::kHost).data(), model.index(row, HistoryModel::kHost).data());
    }
    const QModelIndexList rows = selection.selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(model.record(proxy.mapToSource(rows[0]).row()).line, selectedLine);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Columns, HistoryProxyOrder,
    ::testing::Values(
        Column{HistoryModel::kStarted, Qt::DescendingOrder}, Column{HistoryModel::kStarted, Qt::AscendingOrder},
        Column{HistoryModel::kKbps, Qt::AscendingOrder}, Column{HistoryModel::kKbps, Qt::DescendingOrder},
        Column{HistoryModel::kHost, Qt::AscendingOrder}, Column{HistoryModel::kUrl1, Qt::DescendingOrder},
        Column{HistoryModel::kUploadKbps, Qt::AscendingOrder}, Column{HistoryModel::kUploadKbps, Qt::DescendingOrder},
        Column{HistoryModel::kIdleMs, Qt::AscendingOrder}, Column{HistoryModel::kWarnings, Qt::AscendingOrder},
        Column{HistoryModel::kWarnings, Qt::DescendingOrder}),
    [](const auto& info) {
      return std::to_string(info.param.column) + (info.param.order == Qt::AscendingOrder ? "Ascending" : "Descending");
    });

// A JSON line's figures come back from the model's compact rows as they went in: the usual
// rounded ones, ones that are not (kept whole), far from the figure they are kept near, absent
// ones, a result of its own; an entry without figures stays without.
TEST(HistoryModelFigures, ComeBackAsTheyWentIn) {
  using F = RunFigures;
  const auto figures = [](std::initializer_list<std::pair<F::Figure, double>> values, const QString& warnings,
                          const QString& result) {
    RunFigures f;
    for (const auto& [which, v] : values) f.value[which] = v;
    f.warnings = warnings;
    f.result = result;
    return f;
  };
  const std::vector<RunFigures> cases = {
      figures({{F::DownLowKbps, 15860.7},
               {F::DownHighKbps, 16010.1},
               {F::UpKbps, 16003.9},
               {F::UpMbps, 15.629},
               {F::UpLowKbps, 15720.8},
               {F::UpHighKbps, 16297.3},
               {F::IdleMs, 0.214},
               {F::JitterMs, 0.028},
               {F::LoadedDownMs, 0.218},
               {F::LoadedUpMs, 0.177}},
              u"few_rounds upload:burst"_s, u"accepted"_s),
      figures({{F::DownLowKbps, 0.123456789},
               {F::DownHighKbps, 3e16},
               {F::UpMbps, 1e-9},
               {F::IdleMs, -2.5},
               {F::JitterMs, 1e300},
               {F::LoadedUpMs, 123456789.123}},
              u"注意 \"x\""_s, u"something_new"_s),
      figures({{F::DownLowKbps, 1}, {F::UpKbps, 5e14}, {F::UpLowKbps, -5e14}, {F::UpHighKbps, 0}}, {}, {}),
      figures({}, {}, u"error"_s),
  };
  std::vector<LogRecord> records;
  for (size_t i = 0; i < cases.size(); ++i) {
    records.push_back(entry(static_cast<int>(2 * i + 1), u"a.example"_s, static_cast<int>(i + 1), 15935.1));
    records.back().figures = cases[i];
    records.push_back(entry(static_cast<int>(2 * i + 2), u"b.example"_s, static_cast<int>(i + 1), 800));
  }
  HistoryModel model;
  model.setRecords(records);
  for (int row = 0; row < model.rowCount(); ++row) {
    const auto& expected = records[static_cast<size_t>(row)].figures;
    EXPECT_EQ(model.record(row).figures, expected) << row;
    EXPECT_EQ(model.hasFigures(row), expected.has_value()) << row;
    EXPECT_EQ(model.warnings(row), expected ? expected->warnings : QString()) << row;
    for (int i = 0; i < F::kFigures; ++i) {
      const double v = model.figure(row, F::Figure(i));
      const auto want = expected ? expected->get(F::Figure(i)) : std::nullopt;
      if (want) {
        EXPECT_EQ(v, *want) << row << " " << i;
      } else {
        EXPECT_TRUE(std::isnan(v)) << row << " " << i;
      }
    }
  }
  EXPECT_TRUE(model.anyFigures());
}

}  // namespace
}  // namespace qv
