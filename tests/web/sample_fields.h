#pragma once
// A registration with every kind of value: double-byte text, blanks, marks, a trail byte that is
// an ASCII letter, and the date-time text with its weekday.
#include "web/registration.h"

inline qv::RegistrationFields sampleRegistrationFields() {
  qv::RegistrationFields f;
  f.handle = QStringLiteral("ねこ 01");
  f.lineType = QStringLiteral("ADSL(12Mbps)");
  f.nominalSpeed = QStringLiteral("1.0Mbps");
  f.provider = QStringLiteral("Yahoo! BB");
  f.carrier = QStringLiteral("NTT フレッツADSL");
  f.host = QStringLiteral("www.example.ne.jp");
  f.dateTime = QStringLiteral("2003/08/14(木) 15:04:05");
  f.kbps = QStringLiteral("1234.5");
  f.mbps = QStringLiteral("1.206");
  f.areaCode = QStringLiteral("03");
  f.deleteKey = QStringLiteral("ab_1");
  f.comment = QStringLiteral("速い!");
  return f;
}
