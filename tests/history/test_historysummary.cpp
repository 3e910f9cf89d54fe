#include <gtest/gtest.h>

#include <limits>

#include "history/historysummary.h"

using namespace Qt::StringLiterals;

namespace qv {
namespace {

LogRecord run(const char* host, double mbps, std::optional<QDateTime> time) {
  LogRecord r;
  r.url1 = u"http://"_s + QString::fromUtf8(host) + u"/big.jpg"_s;
  r.mbps = mbps;
  r.time = time;
  return r;
}

TEST(HistorySummary, PerHostInFirstSeenOrderWithMedianAndTheLastThirtyDays) {
  const QDateTime now(QDate(2026, 11, 30), QTime(12, 0));
  const std::vector<LogRecord> records{
      run("b.example", 4.0, now.addDays(-40)),  // older than 30 days
      run("a.example", 1.0, now.addDays(-1)),
      run("b.example", 8.0, now.addDays(-30)),  // exactly 30 days: counts
      run("b.example", 2.0, std::nullopt),      // unreadable time: only in all
      run("b.example", 6.0, now.addSecs(-60)),
      run("b.example", 9.0, now.addDays(1)),  // after now: a clock that was wrong
      // Uploads alone: no download to rank, and a host of nothing else is not listed.
      run("b.example", std::numeric_limits<double>::quiet_NaN(), now.addDays(-2)),
      run("c.example", std::numeric_limits<double>::quiet_NaN(), now.addDays(-2)),
  };
  const std::vector<HostSummary> s = summarizeByHost(records, now);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].host, u"b.example"_s);
  EXPECT_EQ(s[0].all.runs, 5);
  EXPECT_DOUBLE_EQ(s[0].all.fastest, 9.0);
  EXPECT_DOUBLE_EQ(s[0].all.median, 6.0);
  EXPECT_DOUBLE_EQ(s[0].all.slowest, 2.0);
  EXPECT_EQ(s[0].recent.runs, 2);
  EXPECT_DOUBLE_EQ(s[0].recent.median, 7.0);  // even count: mean of the middle two
  EXPECT_DOUBLE_EQ(s[0].recent.slowest, 6.0);

  EXPECT_EQ(s[1].host, u"a.example"_s);
  EXPECT_EQ(s[1].all.runs, 1);
  EXPECT_DOUBLE_EQ(s[1].all.median, 1.0);
  EXPECT_EQ(s[1].recent.runs, 1);

  EXPECT_TRUE(summarizeByHost({}, now).empty());
}

}  // namespace
}  // namespace qv
