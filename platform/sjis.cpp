#include "platform/sjis.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include "platform/percent.h"

#include <optional>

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
      if (read.size() != 1 || read[0].unicode() == b) continue;
      const char16_t c = read[0].unicode();
      if (c >= 0x80 || (c >= 0x40 && c != 0x7F)) continue;  // nothing a second byte could be
      const char wanted = static_cast<char>(c);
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

// Single bytes the published table leaves out and Windows maps (Python's cp932 with it): 80 to
// U+0080, A0 and FD-FF into the private use area. ICU reads all five as the substitute character.
char16_t windowsSingle(unsigned char b) {
  switch (b) {
    case 0x80: return 0x80;
    case 0xA0: return 0xF8F0;
    case 0xFD:
    case 0xFE:
    case 0xFF: return static_cast<char16_t>(0xF8F1 + (b - 0xFD));
  }
  return 0;
}

std::optional<char> windowsSingleByte(QStringView c) {
  if (c.size() != 1) return std::nullopt;
  for (int b : {0x80, 0xA0, 0xFD, 0xFE, 0xFF}) {
    if (windowsSingle(static_cast<unsigned char>(b)) == c[0].unicode()) return static_cast<char>(b);
  }
  return std::nullopt;
}

bool isTrailByte(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// unmappable: the bytes for one character (a code point) that code page 932 lacks.
template <typename Fallback>
QByteArray encodeWith(QStringView text, Fallback unmappable) {
  QStringEncoder& enc = encoder();
  QByteArray out = enc(text);
  if (enc.hasError()) {
    // ICU substitutes FC FC for a character code page 932 has no bytes for; redo per code point.
    out.clear();
    for (qsizetype i = 0; i < text.size();) {
      const qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
      const QStringView c = text.sliced(i, n);
      QStringEncoder& one = encoder();
      const QByteArray b = one(c);
      if (!one.hasError()) {
        out += b;
      } else if (const auto single = windowsSingleByte(c)) {
        out += *single;
      } else {
        out += unmappable(c);
      }
      i += n;
    }
  }
  // The fallbacks write none of the bytes concerned.
  if (controlFix().needed) exchangeControls(out, controlFix().afterEncode);
  return out;
}

// Text of bytes 0x00-0x7F is the same code points in code page 932 and needs no converter (the
// controls ICU moves included: it is code page 932's mapping that they keep). Qt's own scans look.
bool plainAscii(QStringView t) { return QtPrivate::isAscii(t); }
bool plainAscii(QByteArrayView b) { return QtPrivate::isAscii(QLatin1StringView(b)); }

void appendLatin1(QByteArray& out, QStringView text) {
  const qsizetype at = out.size();
  out.resize(at + text.size());
  char* to = out.data() + at;
  for (QChar c : text) *to++ = static_cast<char>(c.unicode());
}

QByteArray unknownAsQuestionMark(QStringView) { return QByteArray("?"); }

}  // namespace

QByteArray encode(QStringView text) {
  QByteArray out;
  appendEncoded(out, text);
  return out;
}

void appendEncoded(QByteArray& out, QStringView text) {
  if (plainAscii(text)) appendLatin1(out, text);
  else out += encodeWith(text, unknownAsQuestionMark);
}

QByteArray encodeUrl(QStringView text) {
  if (plainAscii(text)) {
    QByteArray out;
    appendLatin1(out, text);
    return out;
  }
  return encodeWith(text, [](QStringView c) {
    QByteArray escaped;
    for (char b : c.toUtf8()) appendPercentEscape(escaped, static_cast<unsigned char>(b));
    return escaped;
  });
}

QString decode(QByteArrayView bytes) {
  if (plainAscii(bytes)) return QString::fromLatin1(bytes);
  QByteArray exchanged;
  if (controlFix().needed) {
    exchanged = bytes.toByteArray();
    exchangeControls(exchanged, controlFix().beforeDecode);
    bytes = exchanged;
  }
  // ICU decodes the runs between the single bytes it does not know; those go in as Windows reads
  // them. The second byte of a double-byte character is never taken for one.
  QString out;
  qsizetype start = 0;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (isLeadByte(b)) {
      if (i + 1 < bytes.size() && isTrailByte(static_cast<unsigned char>(bytes[i + 1]))) ++i;
      continue;
    }
    if (const char16_t c = windowsSingle(b)) {
      out += decoder()(bytes.sliced(start, i - start));
      out += QChar(c);
      start = i + 1;
    }
  }
  if (start == 0) return decoder()(bytes);
  out += decoder()(bytes.sliced(start));
  return out;
}

qsizetype byteLength(QStringView text) { return encode(text).size(); }

bool isLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace qv::sjis
