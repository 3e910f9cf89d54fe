#include "platform/sjis.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include "platform/percent.h"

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

// ICU's windows-932 table moves three controls round (byte 0x1A reads as U+001C, 0x1C as U+007F,
// 0x7F as U+001A, and back); code page 932 maps each to itself. The fix is read off ICU's own
// table once, so an ICU with a mended table is left alone. None of the bytes concerned can be the
// second byte of a double-byte character, so they can be exchanged in the byte stream: before
// decoding (the byte ICU reads as the wanted character) and after encoding.
struct ControlFix {
  char beforeDecode[0x80];
  char afterEncode[0x80];
  bool needed = false;
};

const ControlFix& controlFix() {
  static const ControlFix fix = [] {
    ControlFix f;
    for (int b = 0; b < 0x80; ++b) f.beforeDecode[b] = f.afterEncode[b] = static_cast<char>(b);
    for (int b = 0; b < 0x80; ++b) {
      if (b >= 0x40 && b != 0x7F) continue;  // could be a second byte; and ICU has these right
      const char byte = static_cast<char>(b);
      const QString read = decoder()(QByteArrayView(&byte, 1));
      if (read.size() != 1 || read[0].unicode() >= 0x80 || read[0].unicode() == b) continue;
      const char wanted = static_cast<char>(read[0].unicode());
      f.beforeDecode[static_cast<int>(wanted)] = byte;
      f.afterEncode[b] = wanted;
      f.needed = true;
    }
    return f;
  }();
  return fix;
}

void exchangeControls(QByteArray& bytes, const char (&map)[0x80]) {
  for (char& c : bytes) {
    if (static_cast<unsigned char>(c) < 0x80) c = map[static_cast<unsigned char>(c)];
  }
}

// unmappable: the bytes for one character (a code point) that code page 932 lacks.
template <typename Fallback>
QByteArray encodeWith(QStringView text, Fallback unmappable) {
  QStringEncoder& enc = encoder();
  QByteArray out = enc(text);
  if (enc.hasError()) {
    // ICU substitutes FC FC for a character code page 932 has no bytes for; redo per code point.
    out.clear();
    for (qsizetype i = 0; i < text.size();) {
      const qsizetype n =
          (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
      QStringEncoder& one = encoder();
      const QByteArray b = one(text.sliced(i, n));
      out += one.hasError() ? unmappable(text.sliced(i, n)) : b;
      i += n;
    }
  }
  // The fallbacks write none of the bytes concerned.
  if (controlFix().needed) exchangeControls(out, controlFix().afterEncode);
  return out;
}

}  // namespace

QByteArray encode(QStringView text) {
  return encodeWith(text, [](QStringView) { return QByteArray("?"); });
}

QByteArray encodeUrl(QStringView text) {
  return encodeWith(text, [](QStringView c) {
    QByteArray escaped;
    for (char b : c.toUtf8()) appendPercentEscape(escaped, static_cast<unsigned char>(b));
    return escaped;
  });
}

QString decode(QByteArrayView bytes) {
  const ControlFix& fix = controlFix();
  if (!fix.needed) return decoder()(bytes);
  QByteArray exchanged = bytes.toByteArray();
  exchangeControls(exchanged, fix.beforeDecode);
  return decoder()(exchanged);
}

qsizetype byteLength(QStringView text) { return encode(text).size(); }

bool isLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace qv::sjis
