#include "platform/sjis.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace qv::sjis {
namespace {

constexpr char kCodec[] = "windows-932";

// Opening a converter looks it up by name in ICU, which cost more than the conversion itself:
// each thread opens one encoder and one decoder once. Every use starts afresh, so no call sees
// what an earlier one left behind (half a double-byte character, a count of errors).
template <typename Converter>
class Reused : public Converter {
 public:
  Reused() : Converter(kCodec) {}
  Converter& fresh() {
    this->resetState();
    // resetState() resets an ICU converter but (Qt 6.4) not the count hasError() reads.
    this->state.invalidChars = 0;
    return *this;
  }
};

QStringEncoder& encoder() {
  thread_local Reused<QStringEncoder> enc;
  return enc.fresh();
}

QStringDecoder& decoder() {
  thread_local Reused<QStringDecoder> dec;
  return dec.fresh();
}

}  // namespace

QByteArray encode(QStringView text) {
  QStringEncoder& enc = encoder();
  QByteArray out = enc(text);
  if (!enc.hasError()) return out;
  // ICU substitutes FC FC for a character code page 932 has no bytes for; redo per code point,
  // so each such character becomes "?".
  out.clear();
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
    QStringEncoder& one = encoder();
    const QByteArray b = one(text.sliced(i, n));
    out += one.hasError() ? QByteArray("?") : b;
    i += n;
  }
  return out;
}

QString decode(QByteArrayView bytes) { return decoder()(bytes); }

qsizetype byteLength(QStringView text) { return encode(text).size(); }

bool isLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace qv::sjis
