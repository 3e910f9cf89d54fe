#pragma once
// The judgement of a run: the tests after each download and the final stage after the tenth.
// Everything here works on the run's records and returns what to show and set; the run engine
// (measure/runengine.h) applies it in the order of a run.
#include <QString>

#include <cstdint>
#include <optional>

#include "measure/runstate.h"
#include "platform/text.h"

namespace qv {

// How a test that ends the run ends it: the status text first, then the message box. The window
// then sets the progress bar to 0 and enables Button1 and E1.
struct RunEnd {
  Text status;
  Text message;
  int test = 0;  // the per-download test that ended the run: 1, 2 or 4
};

// Result of the tests after one download.
struct DownloadCheck {
  // Set when the run must end; the window writes no row and arms no timer.
  std::optional<RunEnd> end;
  // A new disturbance mark (only ever 2, "unstable"), to be set whatever end says.
  std::optional<std::int32_t> mark;
  // Status text of a test that lets the run go on; empty when none. When end is set, its status
  // is the one that stays.
  Text status;
};

// Rate[u][r] = bytes / receiveMs * 1000, truncated toward zero. nullopt when the receive time is
// not positive: the download was too short for the tick counter, and the window ends the run
// with tooLittleReceived(). Rates beyond 32 bits are clamped unless `wide`.
std::optional<std::int64_t> computeRate(std::int64_t bytes, long double receiveMs, bool wide = false);

// The ending of the first per-download test: "too little received or unstable speed".
RunEnd tooLittleReceived();

// The per-download tests for download (u, r), after the figures of that download are recorded.
DownloadCheck checkDownload(const MeasurementTable& t, int u, int r);

struct LineSpeed {
  long double average1 = 0;
  long double average2 = 0;
  double kbps = 0;
  double mbps = 0;  // from the stored kbps
  // The part of every receive time that does not depend on the size (request, server delay,
  // latency): the intercept a of receive time = a + size / speed, from the same averages.
  double overheadMs = 0;
};

// Averages over all rounds of the table. nullopt when both files took the same average receive
// time: the difference is then nothing to divide by.
std::optional<LineSpeed> computeLineSpeed(const MeasurementTable& t);

// A receive time as the result rows show it: the general format, so a whole number of
// milliseconds has no point.
QString formatReceiveMs(long double ms);

// Fixed-point with the given decimals after rounding to 15 significant digits (1234.05 gives
// "1234.1"), no thousands separator, the given decimal point (when empty, the system locale's as
// code page 932 carries it: platform/localetext.h).
QString formatFixed(double value, int decimals, const QString& decimalPoint = {});

struct FinalStage {
  enum class Outcome { TooLittleReceived, Disturbed, Show };
  Outcome outcome = Outcome::Show;
  RunEnd end;  // TooLittleReceived: status and box; Disturbed: the box only
  LineSpeed speed;
  QString kbpsText;  // Edit31
  QString mbpsText;  // Edit32
};

FinalStage beginFinalStage(const MeasurementTable& t, std::int32_t mark, const QString& decimalPoint = {});

struct Verdict {
  std::int32_t mark = kMarkNone;
  Text message;  // at most one box; empty when none
};

// The verdict loop and the file-size test, after the result is displayed and logged.
Verdict judgeResult(const MeasurementTable& t, std::int32_t mark, double mbps);

// Edit43 read as a number (with the decimal point formatFixed writes) and compared with the
// stored kbps. Throws PlatformError (kind "EConvertError") when the text is not a number.
bool fasterThanStored(double kbps, const QString& edit43Text);

// The fastest result is replaced only without any mark. Edit43 is converted first, so an
// unreadable Edit43 is reported whatever the mark.
bool replacesFastest(double kbps, std::int32_t mark, const QString& edit43Text);

// The fastest-result fields: host, start of the run, kbps and Mbps as the result fields show them.
struct FastestFields {
  QString host;
  QString started;
  QString kbps;
  QString mbps;
};

// "最速結果のクリア" leaves the fields as at a first start: no host, no date, zero speeds.
FastestFields clearedFastest();

}  // namespace qv
