#pragma once
// How sure an estimate is. The run's estimate is the slope of a straight-line fit of receive time
// on size through the two groups of downloads (with equal counts that fit gives exactly the
// difference of the averages over the difference of the sizes). Its 95 % interval treats the two
// averages as Welch does: each group's own spread gives its average's variance (s1²/n1 + s2²/n2),
// because a large download's time varies more than a small one's on most lines, and a pooled spread
// then understates the slope's error (coverage near 0.92 with 5 rounds). Student's t with the
// Welch-Satterthwaite degrees of freedom gives the bounds of the slope, and the speed is their
// reciprocal. bench/interval_coverage measures the coverage.
#include <cstdint>
#include <optional>

#include "measure/runstate.h"

namespace qv {

struct SpeedInterval {
  double level = 0.95;
  double lowKbps = 0;
  // +infinity when the slope's interval reaches zero: the data cannot bound the speed from above.
  double highKbps = 0;
  // Half the width relative to the estimate, in percent (the larger side); +infinity when unbounded.
  double halfWidthPercent = 0;
};

// Two-sided 95 % point of Student's t for any positive, also fractional, degrees of freedom
// (relative error under 1e-9); +infinity for none.
double studentT95(double degreesOfFreedom);

// Welch-Satterthwaite degrees of freedom of a difference of two means, from each mean's variance
// (s²/n) and its group's count.
double welchDegreesOfFreedom(double variance1, int n1, double variance2, int n2);

// The median of the rounds' own figures (each round's size difference over its receive times'
// difference), in kbps; nullopt without a round whose large download took longer than its small.
std::optional<double> medianRoundKbps(const MeasurementTable& t);

// nullopt with fewer than two rounds or sizes that do not differ.
std::optional<SpeedInterval> fitInterval(const MeasurementTable& t);

}  // namespace qv
