/*
 * Reads a decimal number written with a caller-chosen decimal point. parseFloat trims spaces and
 * walks the text once, checking the shape (sign, digits, decimal point, digits, optional exponent)
 * while copying what it accepts into a plain ASCII string that std::from_chars converts.
 * StrToFloat turns any refusal into the error that throwConvertError raises, so every caller sees
 * the same conversion error whatever the cause.
 */
#include "platform/convert.h"

#include <charconv>
#include <optional>
#include <string>

#include "platform/errors.h"

namespace qv {
namespace {

std::optional<long double> parseFloat(const QString& text, const QString& decimalPoint) {
  QString s = text;
  while (!s.isEmpty() && s.front() == u' ') s.remove(0, 1);
  while (!s.isEmpty() && s.back() == u' ') s.chop(1);
  std::string ascii;
  bool digits = false;
  qsizetype i = 0;
  auto takeDigits = [&] {
    bool any = false;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
      ascii += static_cast<char>(s[i].unicode());
      ++i;
      any = true;
    }
    return any;
  };
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
    if (s[i] == u'-') ascii += '-';
    ++i;
  }
  digits = takeDigits();
  // The decimal point is matched as a whole string and always written as '.', so with "," the text
  // "-1,5e3" becomes "-1.5e3", which gives -1500.
  if (QStringView(s).sliced(i).startsWith(decimalPoint)) {
    i += decimalPoint.size();
    ascii += '.';
    // Digits on either side of the point are enough, so "5," and ",5" are both accepted.
    digits = takeDigits() || digits;
  }
  if (!digits) return std::nullopt;
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    ascii += 'e';
    ++i;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ascii += static_cast<char>(s[i++].unicode());
    // An exponent marker with no digits after it, as in "1e" or "1e+", is refused.
    if (!takeDigits()) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  long double value = 0;
  const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  // from_chars also fails when the value is out of range for long double, and that becomes nullopt
  // as well.
  if (ec != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
  return value;
}

}  // namespace

void throwConvertError(const QString& text) {
  throw PlatformError(Text(TextCode::NotAFloat).arg(text), QStringLiteral("EConvertError"));
}

long double StrToFloat(const QString& text, const QString& decimalPoint) {
  const std::optional<long double> v = parseFloat(text, decimalPoint);
  if (!v) throwConvertError(text);
  return *v;
}

}  // namespace qv
