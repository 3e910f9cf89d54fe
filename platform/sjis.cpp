#include "platform/sjis.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace qv::sjis {
namespace {
constexpr char kCodec[] = "windows-932";

// Opening the codec looks it up in ICU's tables each time; one per thread is kept instead.
QStringEncoder& encoder() {
  thread_local QStringEncoder enc(kCodec);
  enc.resetState();
  return enc;
}

}  // namespace

QByteArray encode(QStringView text) {
  QStringEncoder& enc = encoder();
  QByteArray out = enc(text);
  if (!enc.hasError()) return out;
  // ICU substitutes FC FC for unmappable characters; redo per code point to get "?".
  out.clear();
  for (qsizetype i = 0; i < text.size();) {
    qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
    QStringEncoder one(kCodec);
    QByteArray b = one(text.mid(i, n));
    out += one.hasError() ? QByteArray("?") : b;
    i += n;
  }
  return out;
}

QString decode(QByteArrayView bytes) {
  thread_local QStringDecoder dec(kCodec);
  dec.resetState();
  return dec(bytes);
}

qsizetype byteLength(QStringView text) { return encode(text).size(); }

bool isLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace qv::sjis
