#pragma once
// Text <-> bytes in code page 932, the encoding every file, URL and limit of the program counts in.
#include <QByteArray>
#include <QString>

namespace qv::sjis {

// A character that code page 932 has no bytes for becomes "?". Each call converts on its own:
// nothing of one call (half a double-byte character, an error) reaches the next.
QByteArray encode(QStringView text);
// encode(text) appended to out, without a buffer of its own.
void appendEncoded(QByteArray& out, QStringView text);
// For a request target: as encode(), but a character code page 932 has no bytes for goes as its
// UTF-8 bytes, each escaped "%XX", as URLs carry such characters ("é" -> "%C3%A9").
QByteArray encodeUrl(QStringView text);
QString decode(QByteArrayView bytes);
qsizetype byteLength(QStringView text);
// A lead byte starts a two-byte character; the byte after it may look like ASCII ("/", "g").
bool isLeadByte(unsigned char b);

}  // namespace qv::sjis
