#include "measure/estimate.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/convert.h"
#include "platform/localetext.h"

namespace qv {
namespace {

// 32-bit signed arithmetic that wraps around instead of overflowing, as the tests are defined.
std::int32_t wrapMul(std::int32_t k, std::int32_t x) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(k) * static_cast<std::uint32_t>(x));
}
std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The large file must be at least 4/3 of the small one.
bool sizesTooClose(const MeasurementTable& t) {
  if (t.wide) return 3 * t.Bytes[0] < 4 * t.Bytes[1];
  return wrapMul(3, static_cast<std::int32_t>(t.Bytes[0])) < wrapMul(4, static_cast<std::int32_t>(t.Bytes[1]));
}

std::int64_t sizeDifference(const MeasurementTable& t) {
  if (t.wide) return t.Bytes[0] - t.Bytes[1];
  return wrapSub(static_cast<std::int32_t>(t.Bytes[0]), static_cast<std::int32_t>(t.Bytes[1]));
}

// Summed in order, then scaled: for five rounds exactly (m0 + m1 + m2 + m3 + m4) * 0.2.
long double average(const std::vector<long double>& ms) {
  long double sum = 0;
  for (long double m : ms) sum += m;
  return sum * (1.0L / static_cast<long double>(ms.size()));
}

}  // namespace

std::optional<std::int64_t> computeRate(std::int64_t bytes, long double receiveMs, bool wide) {
  if (!(receiveMs > 0)) return std::nullopt;
  const long double rate = static_cast<long double>(bytes) / receiveMs * 1000;
  const long double kMax = wide ? 9.2e18L : std::numeric_limits<std::int32_t>::max();
  const long double kMin = wide ? -9.2e18L : std::numeric_limits<std::int32_t>::min();
  if (rate >= kMax) return static_cast<std::int64_t>(kMax);
  if (rate <= kMin) return static_cast<std::int64_t>(kMin);
  return static_cast<std::int64_t>(rate);
}

RunEnd tooLittleReceived() { return {TextCode::TooLittleStatus, TextCode::TooLittleMessage, 1}; }

DownloadCheck checkDownload(const MeasurementTable& t, int u, int r) {
  DownloadCheck out;
  if (t.Rate[u][r] < 50 || t.Bytes[u] < 3000) {
    out.end = tooLittleReceived();
    return out;
  }
  // The small file is compared with its own previous download, so these tests wait for the
  // second download of URL 2.
  if (u != 1 || r <= 0) return out;
  const long double c = t.ReceiveMs[1][r];
  const long double p = t.ReceiveMs[1][r - 1];
  if (c > 3 * p || p > 3 * c) {
    out.end = RunEnd{TextCode::UnstableStatus, TextCode::UnstableMessage, 2};
    return out;
  }
  if (17 * p < 10 * c || 17 * c < 10 * p) {
    out.mark = kMarkUnstable;
    out.status = TextCode::UnstableMarkStatus;
  }
  if (sizesTooClose(t)) {
    out.end = RunEnd{TextCode::WrongFilesStatus, TextCode::WrongFilesMessage, 4};
  }
  return out;
}

std::optional<LineSpeed> computeLineSpeed(const MeasurementTable& t) {
  LineSpeed s;
  s.average1 = average(t.ReceiveMs[0]);
  s.average2 = average(t.ReceiveMs[1]);
  if (s.average1 == s.average2) return std::nullopt;
  const long double bytesPerSec = static_cast<long double>(sizeDifference(t)) / (s.average1 - s.average2) * 1000;
  s.kbps = static_cast<double>(bytesPerSec * 8 / 1024);
  s.mbps = s.kbps / 1024;
  s.overheadMs = static_cast<double>(s.average2 - t.Bytes[1] / bytesPerSec * 1000);
  return s;
}

QString formatReceiveMs(long double ms) { return QString::number(static_cast<double>(ms), 'g', 18); }

QString formatFixed(double value, int decimals, const QString& decimalPoint) {
  const QString point = decimalPoint.isEmpty() ? carriedDecimalPoint() : decimalPoint;
  if (!std::isfinite(value)) return QString::number(value);
  // Two roundings: to 15 significant digits first, then to the decimals, half away from zero.
  // 1234.05 is stored as 1234.0499999...; its 15 digits read 1234.05000000000, which shows as
  // "1234.1", where rounding the binary value at once would give "1234.0".
  constexpr int kPrecision = 15;
  char buf[32];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, kPrecision - 1);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));  // d.dddddddddddddde±x
  std::string digits;
  digits += sci[0];
  digits.append(sci.substr(2, kPrecision - 1));
  std::string_view exponentText = sci.substr(sci.find('e') + 1);
  if (exponentText.front() == '+') exponentText.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
  // digits = d1 d2 ... d15, value = 0.d1d2... x 10^(exponent + 1); keep the integer digits and
  // the decimals, round at the first digit dropped.
  int point10 = exponent + 1;  // digits before the decimal point
  const int keep = point10 + decimals;
  if (keep < 0) {
    digits.assign(1, '0');
    point10 = 1;
  } else if (keep < kPrecision) {
    const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
    digits.resize(static_cast<std::size_t>(keep));
    if (up) {
      int i = keep - 1;
      for (; i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i) digits[static_cast<std::size_t>(i)] = '0';
      if (i >= 0) {
        ++digits[static_cast<std::size_t>(i)];
      } else {
        digits.insert(digits.begin(), '1');
        ++point10;
      }
    }
  }
  // Integer part (at least "0"), then exactly `decimals` digits, zeros where none are left.
  auto digitAt = [&](int i) {
    return i >= 0 && i < static_cast<int>(digits.size()) ? digits[static_cast<std::size_t>(i)] : '0';
  };
  std::string text;
  for (int i = 0; i < point10; ++i) text += digitAt(i);
  if (text.empty()) text += '0';
  std::string fraction;
  for (int i = 0; i < decimals; ++i) fraction += digitAt(point10 + i);
  const bool zero =
      text.find_first_not_of('0') == std::string::npos && fraction.find_first_not_of('0') == std::string::npos;
  QString out = QString::fromLatin1(std::signbit(value) && !zero ? "-" : "") + QString::fromLatin1(text);
  if (decimals > 0) out += point + QString::fromLatin1(fraction);
  return out;
}

FinalStage beginFinalStage(const MeasurementTable& t, std::int32_t mark, const QString& decimalPoint) {
  FinalStage f;
  const std::optional<LineSpeed> speed = computeLineSpeed(t);
  if (!speed) {
    f.outcome = FinalStage::Outcome::TooLittleReceived;
    f.end = tooLittleReceived();
    return f;
  }
  f.speed = *speed;
  if (mark == kMarkOperated) {
    f.outcome = FinalStage::Outcome::Disturbed;
    f.end.message = TextCode::OperatedMessage;
    return f;
  }
  f.kbpsText = formatFixed(f.speed.kbps, 1, decimalPoint);
  f.mbpsText = formatFixed(f.speed.mbps, 3, decimalPoint);
  return f;
}

Verdict judgeResult(const MeasurementTable& t, std::int32_t mark, double mbps) {
  Verdict v;
  v.mark = mark;
  const int n = t.rounds();
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (t.ReceiveMs[1][j] > t.ReceiveMs[0][i]) v.mark = kMarkSlowdown;
      // A slowdown (3) overrides "unstable" (2) unguarded, after which this guard no longer
      // holds and a slow small file (4) may follow: the last assignment wins.
      if (t.Rate[1][j] < t.Rate[0][i] * 0.6L && v.mark != kMarkUnstable) v.mark = kMarkSmallFileSlow;
    }
  }
  // Compared as stored: an estimate of exactly 1.1 Mbps is not flagged.
  if (mbps > 1.1 && (t.Bytes[0] < 900000 || t.Bytes[1] < 100000)) {
    v.message = TextCode::VerdictTooSmall;
    v.mark = kMarkFilesTooSmall;
    return v;
  }
  switch (v.mark) {
    case kMarkUnstable: v.message = TextCode::VerdictUnstable; break;
    case kMarkSlowdown: v.message = TextCode::VerdictSlowedDown; break;
    case kMarkSmallFileSlow: v.message = TextCode::VerdictSmallSlow; break;
    default: break;
  }
  return v;
}

bool fasterThanStored(double kbps, const QString& edit43Text) {
  return StrToFloat(edit43Text, carriedDecimalPoint()) < static_cast<long double>(kbps);
}

bool replacesFastest(double kbps, std::int32_t mark, const QString& edit43Text) {
  const bool faster = fasterThanStored(kbps, edit43Text);
  return faster && mark == kMarkNone;
}

FastestFields clearedFastest() { return {{}, {}, QStringLiteral("0"), QStringLiteral("0")}; }

}  // namespace qv
