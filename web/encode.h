#pragma once
// Escaping of one query value, byte by byte over its code page 932 bytes.
#include <QByteArray>
#include <QString>

namespace qv {

// Blank -> "+", ASCII digits and letters kept, every other byte -> "%XX" (upper-case hex).
// Both bytes of a double-byte character are escaped on their own, so a trail byte that is an
// ASCII letter stays as it is (テ = 83 65 -> "%83e").
QByteArray EncodeQueryValue(QByteArrayView sjisBytes);
QByteArray EncodeQueryValue(QStringView text);

}  // namespace qv
