#pragma once
// Texts of the user's locale as code page 932 can carry them. The state files, the log and the
// registration URL hold code page 932 bytes; a locale whose digits or separators it has no bytes
// for (Arabic-Indic, Persian or Devanagari digits, the Arabic decimal separator "٫") would come
// out as rows of "?", and every date or number would then look the same.
#include <QLocale>
#include <QString>

namespace qv {

// Every character code page 932 can carry stays, so the locale's order and separators stay. Of
// the others, a decimal digit of any script becomes its ASCII digit, an invisible direction mark
// is dropped, and anything else becomes ".".
QString carriedLocaleText(QStringView text);

// The decimal separator numbers are shown and read with: the locale's, or "." where code page 932
// cannot carry it.
QString carriedDecimalPoint(const QLocale& locale = QLocale::system());

}  // namespace qv
