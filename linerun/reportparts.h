#pragma once
// The parts of the measure report's writers (linerun/report.h): the figures that the text, JSON and
// CSV outputs derive alike, and the writers themselves.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <utility>

#include "linerun/linereport.h"

namespace qv::cli {

// Fastest and slowest transfer by rate, as indexes into report.transfers.
std::optional<std::pair<std::size_t, std::size_t>> extremes(const DirectionReport& r);
// The run finished with an estimate the window showed.
bool estimated(const DirectionReport& r);
// The test that ended the run, or the mark that a verdict gave it; 0 when neither.
int outcomeCode(const DirectionReport& r);
// The verdict's text of a finished run, else what stopped it.
QString outcomeText(const DirectionReport& r);
// The window's kbps count 1024 bits to the kilobit; other tools count SI bits. From the kbps as
// shown (one decimal), so that the two figures agree exactly: kbps x 1024, itself one decimal.
double bitsPerSecond(double kbps);
// A receive time: whole milliseconds as the window shows them; a precise clock's to the
// microsecond, not to the last binary digit.
QString receiveText(long double ms);

QByteArray reportJson(const LineReport& r);
QByteArray reportCsv(const LineReport& r);
QByteArray reportText(const LineReport& r);

}  // namespace qv::cli
