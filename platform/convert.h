#pragma once
// Text to number the way the window has always read its figures, with its error.
#include <QString>

namespace qv {

// Blanks around, an optional sign, digits with the given decimal point, an optional exponent;
// anything else (thousands separators, "inf", trailing text) throws PlatformError of kind
// "EConvertError".
long double StrToFloat(const QString& text, const QString& decimalPoint);

// The conversion error for a text, for callers whose own range checks fail.
[[noreturn]] void throwConvertError(const QString& text);

}  // namespace qv
