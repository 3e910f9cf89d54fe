#include "history/historyentry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/convert.h"
#include "platform/errors.h"
#include "platform/sjis.h"

using namespace Qt::StringLiterals;

namespace qv::logentry {
namespace {

bool isDigits(QStringView s) {
  for (QChar c : s) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

}  // namespace

std::optional<double> readNumber(const QString& text) {
  // The usual "12345.5" without the copies StrToFloat makes on its way, to the same value: with at
  // most 19 digits, of which at most 27 decimals, the integer and the power of ten are exact long
  // doubles, and their quotient is the nearest long double to the text, as the parse gives it.
  if (text.size() < 32 && std::numeric_limits<long double>::digits >= 64) {
    std::uint64_t m = 0;
    int digits = 0, decimals = 0;
    bool negative = false, point = false, plain = true;
    for (qsizetype i = 0; i < text.size() && plain; ++i) {
      const char16_t c = text[i].unicode();
      if (c >= u'0' && c <= u'9') {
        m = m * 10 + (c - u'0');
        ++digits;
        if (point) ++decimals;
      } else if (c == u'.' && digits > 0 && !point) {
        point = true;
      } else if (c == u'-' && i == 0) {
        negative = true;
      } else {
        plain = false;
      }
    }
    if (plain && digits > 0 && digits <= 19 && (!point || decimals > 0)) {
      long double scale = 1;
      for (int i = 0; i < decimals; ++i) scale *= 10;
      const long double v = static_cast<long double>(m) / scale;
      return static_cast<double>(negative ? -v : v);
    }
  }
  for (const auto& point : {u"."_s, u","_s}) {
    try {
      const auto v = static_cast<double>(StrToFloat(text, point));
      if (std::isfinite(v)) return v;
    } catch (const PlatformError&) {}
  }
  return std::nullopt;
}

bool plausibleKbps(double kbps) { return kbps > 0 && kbps < 1e12; }

// "yyyy/mm/dd(aaa) hh:nn:ss", read by hand: a regular expression per entry costs more than the
// rest of the entry.
std::optional<QDateTime> runDateTime(const QString& text, LocalDayOffset& day) {
  const QStringView t(text);
  const qsizetype n = t.size();
  if (n < 21 || t[4] != u'/' || t[7] != u'/' || t[10] != u'(' || t[n - 10] != u')' || t[n - 9] != u' ' ||
      t[n - 6] != u':' || t[n - 3] != u':') {
    return std::nullopt;
  }
  // The weekday is the writer's locale's and is not checked; like any text on a line it has no line end.
  if (t.sliced(11, n - 21).contains(u'\n') || t.sliced(11, n - 21).contains(u'\r')) return std::nullopt;
  const QStringView parts[] = {t.sliced(0, 4),     t.sliced(5, 2),     t.sliced(8, 2),
                               t.sliced(n - 8, 2), t.sliced(n - 5, 2), t.sliced(n - 2, 2)};
  for (QStringView p : parts) {
    if (!isDigits(p)) return std::nullopt;
  }
  const auto number = [](QStringView digits) {
    int v = 0;
    for (const QChar c : digits) v = v * 10 + (c.unicode() - u'0');
    return v;
  };
  const QDate date(number(parts[0]), number(parts[1]), number(parts[2]));
  const QTime time(number(parts[3]), number(parts[4]), number(parts[5]));
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  if (day.day != date) {
    // One offset from the first second to the last: no clock change that day.
    const QDateTime first(date, QTime(0, 0));
    const QDateTime last(date, QTime(23, 59, 59));
    day.day = date;
    day.offset.reset();
    if (first.isValid() && last.isValid() && first.time() == QTime(0, 0) && last.time() == QTime(23, 59, 59) &&
        first.offsetFromUtc() == last.offsetFromUtc()) {
      day.offset = first.offsetFromUtc();
    }
  }
  if (day.offset) return QDateTime(date, time, Qt::OffsetFromUTC, *day.offset);
  const QDateTime dt(date, time);
  // A time in the gap of a clock change is moved by Qt; it was never written by a real clock.
  if (!dt.isValid() || dt.time() != time) return std::nullopt;
  return dt;
}

// The two URLs as views into the line, so that a URL seen before costs no copy.
bool parseUrlLine(QStringView s, QStringView& url1, QStringView& url2) {
  const QStringView rest = s.sliced(kUrl1Tag.size());
  // A URL may itself hold ",URL2:,"; the window only logs pairs that begin with http://.
  qsizetype split = -1;
  for (qsizetype at = rest.indexOf(kUrl2Tag); at >= 0; at = rest.indexOf(kUrl2Tag, at + 1)) {
    if (split < 0) split = at;
    if (rest.sliced(at + kUrl2Tag.size()).startsWith(kScheme)) {
      split = at;
      break;
    }
  }
  if (split < 0) return false;
  url1 = rest.first(split);
  url2 = rest.sliced(split + kUrl2Tag.size());
  return true;
}

// started "," kbps "kbps," mbps "Mbps". The date-time text has no comma of its own; a comma
// decimal point may put one into each number.
std::optional<Text> parseSpeedLine(const QString& s, LogRecord& r, LocalDayOffset& day) {
  constexpr QStringView kMbps = u"Mbps";
  constexpr QStringView kKbps = u"kbps,";
  if (!s.endsWith(kMbps)) return Text(TextCode::LogBadSpeedLine);
  const QStringView body = QStringView(s).chopped(kMbps.size());
  const qsizetype k = body.lastIndexOf(kKbps);
  const qsizetype c = k < 0 ? -1 : body.first(k).indexOf(u',');
  if (c < 0) return Text(TextCode::LogBadSpeedLine);
  r.started = body.first(c).toString();
  r.kbpsText = body.sliced(c + 1, k - c - 1).toString();
  r.mbpsText = body.sliced(k + kKbps.size()).toString();
  const auto kbps = readNumber(r.kbpsText);
  if (!kbps) return Text(TextCode::LogBadNumber);
  r.kbps = *kbps;
  const auto mbps = readNumber(r.mbpsText);
  if (!mbps) return Text(TextCode::LogBadNumber);
  r.mbps = *mbps;
  if (!plausibleKbps(r.kbps) || !plausibleKbps(r.mbps * 1024)) return Text(TextCode::LogBadEstimate);
  r.time = runDateTime(r.started, day);
  return std::nullopt;
}

// Most lines are plain ASCII, and the rest mostly plain but for a weekday name: decoding them
// through the code page converter is most of the cost. The double-byte characters of a line made of
// printable ASCII and whole lead-trail pairs are decoded one by one (the code page has no state),
// the few seen last remembered; any other line goes to the converter whole.
QString decodeLine(QByteArrayView bytes) {
  const auto plain = [](char c) { return c >= 0x20 && c <= 0x7E; };
  if (std::all_of(bytes.begin(), bytes.end(), plain)) return QString::fromLatin1(bytes);
  struct Pair {
    quint16 bytes = 0;
    QString text;
  };
  thread_local std::array<Pair, 16> seen;
  thread_local size_t next = 0;
  QString out;
  out.reserve(bytes.size());
  qsizetype run = 0;
  for (qsizetype i = 0; i < bytes.size();) {
    if (plain(bytes[i])) {
      ++i;
      continue;
    }
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const auto trail = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    if (!sjis::isLeadByte(lead) || trail < 0x40 || trail > 0xFC || trail == 0x7F) return sjis::decode(bytes);
    out += QLatin1StringView(bytes.sliced(run, i - run));
    const auto key = static_cast<quint16>(lead << 8 | trail);
    auto it = std::find_if(seen.begin(), seen.end(), [&](const Pair& p) { return p.bytes == key; });
    if (it == seen.end()) {
      it = seen.begin() + static_cast<std::ptrdiff_t>(next);
      next = (next + 1) % seen.size();
      *it = {key, sjis::decode(bytes.sliced(i, 2))};
    }
    out += it->text;
    i += 2;
    run = i;
  }
  out += QLatin1StringView(bytes.sliced(run));
  return out;
}

}  // namespace qv::logentry
