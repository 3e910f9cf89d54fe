/*
 * Percent-escapes one query value over its code page 932 bytes.
 */
#include "web/encode.h"

#include "platform/percent.h"
#include "platform/sjis.h"

namespace qv {

QByteArray EncodeQueryValue(QByteArrayView sjisBytes) {
  QByteArray out;
  // Three bytes per input byte is the size when every byte is escaped.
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
