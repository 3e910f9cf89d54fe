#pragma once
// Summaries of latency probes, each sample a time in milliseconds in the order it was taken.
// Every function answers nullopt when the samples cannot give the figure (too few, or not
// positive where it divides), so a report can leave the field out instead of showing a zero.
#include <optional>
#include <vector>

namespace qv {

// The middle sample; the mean of the two middle ones for an even count.
std::optional<double> median(const std::vector<double>& ms);

// Nearest rank: the smallest sample that at least the fraction p (0..1) of all samples do not
// exceed, sorted[ceil(p * n) - 1], the first for p = 0. Always a time that was measured, so
// "90 % of the probes took this long or less" holds as said.
std::optional<double> percentile(const std::vector<double>& ms, double p);

// Mean absolute difference of consecutive samples, in the order taken; needs two.
std::optional<double> jitter(const std::vector<double>& ms);

// The mean of the samples without the slowest twentieth: the single-sided trimmed mean at the
// 95th percentile. The fastest are kept, since a probe cannot come back faster than the path.
std::optional<double> trimmedMean(const std::vector<double>& ms);

// Round trips per minute of a round trip time: 60,000 / ms.
std::optional<double> rpm(double trimmedMeanMs);

}  // namespace qv
