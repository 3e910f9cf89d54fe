#pragma once
// How sure an estimate is. The run's estimate is the slope of a straight-line fit of receive time
// on size through the two groups of downloads (with equal counts that fit gives exactly the
// difference of the averages). Its 95 % interval comes from the same fit: the residual spread
// within each group gives the slope's standard error, Student's t with 2n - 2 degrees of freedom
// gives the bounds of the slope, and the speed is their reciprocal.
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

// Two-sided Student's t quantile for the given confidence level (0.95) and degrees of freedom.
double studentT95(int degreesOfFreedom);

// The median of the rounds' own figures (each round's size difference over its receive times'
// difference), in kbps; nullopt without a round whose large download took longer than its small.
std::optional<double> medianRoundKbps(const MeasurementTable& t);

// nullopt with fewer than two rounds or sizes that do not differ.
std::optional<SpeedInterval> fitInterval(const MeasurementTable& t);

}  // namespace qv
