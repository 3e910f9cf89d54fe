/*
 * Maps each code point of a locale text so code page 932 can carry it. A "?" is taken as it is
 * first, because a character with no code page 932 bytes also encodes to "?". After that, a
 * character that encodes stays, another script's decimal digit becomes its ASCII digit, a format
 * character is dropped, and anything else becomes ".".
 */
#include "platform/localetext.h"

#include "platform/sjis.h"

namespace qv {

QString carriedLocaleText(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (const char32_t c : text.toUcs4()) {
    const QString one = QString::fromUcs4(&c, 1);
    if (c == U'?' || sjis::encode(one) != "?") {
      out += one;
    } else if (QChar::category(c) == QChar::Number_DecimalDigit) {
      out += QChar(u'0' + QChar::digitValue(c));
    } else if (QChar::category(c) != QChar::Other_Format) {
      out += u'.';
    }
  }
  return out;
}

QString carriedDecimalPoint(const QLocale& locale) { return carriedLocaleText(locale.decimalPoint()); }

}  // namespace qv
