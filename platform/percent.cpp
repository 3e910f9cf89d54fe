/*
 * Writes the high nibble first: byte 0x2F gives "%2F".
 */
#include "platform/percent.h"

namespace qv {

void appendPercentEscape(QByteArray& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace qv
