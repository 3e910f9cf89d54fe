#pragma once
// Text <-> bytes in code page 932, the encoding every file, URL and limit of the program counts in.
#include <QByteArray>
#include <QString>

namespace qv::sjis {

// Characters that code page 932 cannot represent become "?", as the original platform did.
QByteArray encode(QStringView text);
QString decode(QByteArrayView bytes);
qsizetype byteLength(QStringView text);
// A lead byte starts a two-byte character; the byte after it may look like ASCII ("/", "g").
bool isLeadByte(unsigned char b);

}  // namespace qv::sjis
