// The estimate's interval with Welch's degrees of freedom, and the t points it rests on.
#include <gtest/gtest.h>

#include <cmath>

#include "measure/estimate.h"
#include "measure/interval.h"

namespace {

// Two-sided 95 % points, solved to 15 digits from the regularized incomplete beta function
// (mpmath); the fractional ones are what Welch's degrees of freedom give.
TEST(StudentT95, MatchesTheQuantileForWholeAndFractionalDegreesOfFreedom) {
  struct Point {
    double df;
    double t;
  };
  for (const Point p : {Point{1, 12.7062047361747}, Point{2.5, 3.57465484200368},
                        Point{5.42143432715552, 2.51162643916021}, Point{8, 2.30600413520417},
                        Point{31, 2.03951344639641}, Point{1000, 1.96233908082641}, Point{1e5, 1.95998770753461}}) {
    EXPECT_NEAR(qv::studentT95(p.df), p.t, p.t * 1e-9) << "df " << p.df;
  }
  EXPECT_TRUE(std::isinf(qv::studentT95(0)));
}

qv::MeasurementTable table(const std::vector<long double>& large, const std::vector<long double>& small) {
  qv::MeasurementTable t(static_cast<int>(large.size()));
  t.Bytes[0] = 1'000'000;
  t.Bytes[1] = 100'000;
  for (std::size_t r = 0; r < large.size(); ++r) {
    t.ReceiveMs[0][r] = large[r];
    t.ReceiveMs[1][r] = small[r];
  }
  return t;
}

// The large downloads spread seven times as far as the small ones: the interval must rest on
// each group's own spread, and on fewer degrees of freedom than the 8 of a pooled fit.
TEST(Interval, WelchsDegreesOfFreedomWhenTheSpreadsDiffer) {
  const auto t = table({1000, 1007, 1014, 1021, 1028}, {100, 103, 106, 109, 112});
  // Variances of the means: 490 / 4 / 5 = 24.5 and 90 / 4 / 5 = 4.5;
  // df = 29^2 / (24.5^2 / 4 + 4.5^2 / 4) = 841 / 155.125.
  const double df = 841 / 155.125;
  EXPECT_NEAR(qv::welchDegreesOfFreedom(24.5, 5, 4.5, 5), df, 1e-12);
  const auto iv = qv::fitInterval(t);
  ASSERT_TRUE(iv);
  const double slope = 908.0 / 900000;  // ms per byte
  const double se = std::sqrt(29.0) / 900000;
  const double tPoint = 2.51162643916021;  // df 5.4214
  EXPECT_NEAR(iv->lowKbps, 1000 / (slope + tPoint * se) * 8 / 1024, 1e-6);
  EXPECT_NEAR(iv->highKbps, 1000 / (slope - tPoint * se) * 8 / 1024, 1e-6);
  EXPECT_NEAR(iv->halfWidthPercent,
              (iv->highKbps - qv::computeLineSpeed(t)->kbps) / qv::computeLineSpeed(t)->kbps * 100, 1e-9);

  // Which group spreads does not matter, only how far.
  const auto swapped = qv::fitInterval(table({1000, 1003, 1006, 1009, 1012}, {84, 91, 98, 105, 112}));
  ASSERT_TRUE(swapped);
  EXPECT_NEAR(swapped->lowKbps, iv->lowKbps, 1e-6);
  EXPECT_NEAR(swapped->highKbps, iv->highKbps, 1e-6);
}

// Fractional receive times, no spread at all: the interval is the estimate itself, not NaN.
TEST(Interval, NoSpreadGivesAPoint) {
  const auto t = table({1000.25, 1000.25, 1000.25}, {100.5, 100.5, 100.5});
  const auto iv = qv::fitInterval(t);
  ASSERT_TRUE(iv);
  const double kbps = 1000 / (899.75 / 900000) * 8 / 1024;
  EXPECT_NEAR(iv->lowKbps, kbps, 1e-9);
  EXPECT_NEAR(iv->highKbps, kbps, 1e-9);
  EXPECT_NEAR(iv->halfWidthPercent, 0, 1e-9);
}

}  // namespace
