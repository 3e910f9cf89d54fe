#include "web/encode.h"

#include "platform/sjis.h"

namespace qv {

void appendPercentEscape(QByteArray& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

QByteArray EncodeQueryValue(QByteArrayView sjisBytes) {
  QByteArray out;
  out.reserve(sjisBytes.size() * 3);
  for (char c : sjisBytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == ' ') {
      out += '+';
    } else if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
      out += c;
    } else {
      appendPercentEscape(out, b);
    }
  }
  return out;
}

QByteArray EncodeQueryValue(QStringView text) { return EncodeQueryValue(sjis::encode(text)); }

}  // namespace qv
