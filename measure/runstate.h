#pragma once
// The one record of a measurement run and the one table of its figures. Both live as long as
// their run engine and are never cleared: a run overwrites each entry as it goes.
#include "platform/tick.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace qv {

enum DisturbanceMark : std::int32_t {
  kMarkNone = 0,
  kMarkFilesTooSmall = 1,
  kMarkUnstable = 2,
  kMarkSlowdown = 3,
  kMarkSmallFileSlow = 4,
  kMarkOperated = 5,
};

// Rounds of a run (pairs of downloads, URL 1 then URL 2) as the window makes them.
inline constexpr int kWindowRounds = 5;
// The pause after each download, in milliseconds, as the window makes it.
inline constexpr int kPauseMs = 2000;

struct RunState {
  std::int32_t Repetition = 0;
  std::int32_t UrlIndex = 0;
  Tick StartTick = 0;
  Tick ConnectTick = 0;
  Tick AfterConnectTick = 0;
  Tick SuccessTick = 0;
  std::int32_t DisturbanceMark = kMarkNone;
  QString Host1;
  QString Host2;
};

// Indexed [URL][repetition]; Bytes holds the latest download of each URL. The window's figures
// are 32-bit and its tests wrap as such; a wide table (the command line's one-URL runs, with files
// of any size and receive times in fractions of a millisecond) compares them exactly.
struct MeasurementTable {
  MeasurementTable() : MeasurementTable(kWindowRounds) {}
  explicit MeasurementTable(int rounds)
      : ConnectMs{std::vector<std::int32_t>(rounds), std::vector<std::int32_t>(rounds)},
        ReceiveMs{std::vector<long double>(rounds), std::vector<long double>(rounds)},
        Rate{std::vector<std::int64_t>(rounds), std::vector<std::int64_t>(rounds)} {}

  int rounds() const { return static_cast<int>(ReceiveMs[0].size()); }

  std::array<std::vector<std::int32_t>, 2> ConnectMs;
  std::array<std::vector<long double>, 2> ReceiveMs;
  std::int64_t Bytes[2] = {};
  std::array<std::vector<std::int64_t>, 2> Rate;
  bool wide = false;
};

}  // namespace qv
