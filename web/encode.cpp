#include "web/encode.h"

#include "platform/sjis.h"

namespace qv {

QByteArray EncodeQueryValue(QByteArrayView sjisBytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  QByteArray out;
  out.reserve(sjisBytes.size() * 3);
  for (char c : sjisBytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == ' ') {
      out += '+';
    } else if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

QByteArray EncodeQueryValue(QStringView text) { return EncodeQueryValue(sjis::encode(text)); }

}  // namespace qv
