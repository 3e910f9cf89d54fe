#pragma once
// The "%XX" escape of one byte, shared by the request line and the browser's URLs.
#include <QByteArray>

namespace qv {

// Appends "%" and the byte's value as two upper-case hexadecimal digits.
void appendPercentEscape(QByteArray& out, unsigned char byte);

}  // namespace qv
