#pragma once
// The one record of a measurement run and the one table of its figures. Both live for the whole
// program and are never cleared: a run overwrites each entry as it goes.
#include "platform/tick.h"

#include <QString>

#include <cstdint>

namespace qv {

enum DisturbanceMark : std::int32_t {
  kMarkNone = 0,
  kMarkFilesTooSmall = 1,
  kMarkUnstable = 2,
  kMarkSlowdown = 3,
  kMarkSmallFileSlow = 4,
  kMarkOperated = 5,
};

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

struct MeasurementTable {
  std::int32_t ConnectMs[2][5] = {};
  long double ReceiveMs[2][5] = {};
  std::int32_t Bytes[2] = {};
  std::int32_t Rate[2][5] = {};
};

}  // namespace qv
