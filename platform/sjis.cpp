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

// Text of bytes 0x00-0x7F is the same code points in code page 932, except for three control
// characters that ICU's table swaps (0x1A, 0x1C, 0x7F): such text needs no converter. Qt's own
// scans do the looking.
bool plainAscii(QStringView t) {
  return QtPrivate::isAscii(t) && !t.contains(u'\x1a') && !t.contains(u'\x1c') && !t.contains(u'\x7f');
}
bool plainAscii(QByteArrayView b) {
  return QtPrivate::isAscii(QLatin1StringView(b)) && !b.contains('\x1a') && !b.contains('\x1c') &&
         !b.contains('\x7f');
}

}  // namespace

QByteArray encode(QStringView text) {
  QByteArray out;
  appendEncoded(out, text);
  return out;
}

void appendEncoded(QByteArray& out, QStringView text) {
  const qsizetype start = out.size();
  auto append = [&out](QStringEncoder& enc, QStringView part) {
    const qsizetype at = out.size();
    out.resize(at + enc.requiredSpace(part.size()));
    char* end = enc.appendToBuffer(out.data() + at, part);
    out.truncate(end - out.constData());
  };
  if (plainAscii(text)) {
    thread_local QStringEncoder latin1(QStringConverter::Latin1);
    append(latin1, text);
    return;
  }
  QStringEncoder& enc = encoder();
  append(enc, text);
  if (!enc.hasError()) return;
  // ICU substitutes FC FC for a character code page 932 has no bytes for; redo per code point,
  // so each such character becomes "?".
  out.truncate(start);
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
    QStringEncoder& one = encoder();
    const qsizetype at = out.size();
    append(one, text.sliced(i, n));
    if (one.hasError()) {
      out.truncate(at);
      out.append('?');
    }
    i += n;
  }
}

QString decode(QByteArrayView bytes) {
  if (plainAscii(bytes)) return QString::fromLatin1(bytes);
  return decoder()(bytes);
}

qsizetype byteLength(QStringView text) { return encode(text).size(); }

bool isLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace qv::sjis
