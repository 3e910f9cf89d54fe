/*
 * Builds the registration request from the dialog's texts: a check value from the two speed texts,
 * a URL that joins the thirteen keys in a fixed order, the choice of which daily date mark a press
 * may take, and the date text that those marks are compared with.
 */
#include "web/registration.h"

#include <cmath>

#include "platform/convert.h"
#include "platform/localetext.h"
#include "platform/sjis.h"
#include "platform/tick.h"
#include "web/encode.h"
#include "web/pages.h"

namespace qv {
namespace {

// Infinite or NaN results are rejected just like text that does not parse.
double readFloat(const QString& text, const QLocale& locale) {
  const auto v = static_cast<double>(StrToFloat(text, carriedDecimalPoint(locale)));
  if (!std::isfinite(v)) throwConvertError(text);
  return v;
}

}  // namespace

QString RegistrationCheckValue(const QString& kbpsText, const QString& mbpsText, const QLocale& locale) {
  const double mbps = readFloat(mbpsText, locale);
  const double kbps = readFloat(kbpsText, locale);
  // For 500 kbps and 0.5 Mbps: 500 * 20 + 0.5 * 3000 = 11500, times 3 is 34500, plus 311 gives
  // 34811.
  const double value = (kbps * 20 + mbps * 3000) * 3 + 311;
  // Finite inputs can still overflow here, and that failure is reported against the kbps text.
  if (!std::isfinite(value)) throwConvertError(kbpsText);
  // + 0.0 keeps a value rounded to -0 from printing a sign.
  return QString::number(std::round(value) + 0.0, 'f', 0);
}

// The check value is computed first, so a speed that does not parse throws before any URL is
// built.
QByteArray BuildRegistrationUrl(const RegistrationFields& f, QByteArrayView siteBase, const QLocale& locale) {
  const QString check = RegistrationCheckValue(f.kbps, f.mbps, locale);
  QByteArray url = siteBase.toByteArray();
  url += "speed/dt/addt142.php";
  url += "?HDL=" + EncodeQueryValue(f.handle);
  url += "&LIK=" + EncodeQueryValue(f.lineType);
  url += "&KOT=" + EncodeQueryValue(check);
  url += "&LIS=" + EncodeQueryValue(f.nominalSpeed);
  url += "&ACP=" + EncodeQueryValue(f.provider);
  url += "&LIP=" + EncodeQueryValue(f.carrier);
  // These four texts are appended as raw code page 932 bytes, with no escaping.
  url += "&HST=" + sjis::encode(f.host);
  url += "&DTS=" + sjis::encode(f.dateTime);
  url += "&SDK=" + sjis::encode(f.kbps);
  url += "&SDM=" + sjis::encode(f.mbps);
  url += "&TLN=" + EncodeQueryValue(f.areaCode);
  url += "&DPS=" + EncodeQueryValue(f.deleteKey);
  url += "&FRC=" + EncodeQueryValue(f.comment);
  return url;
}

QByteArray BuildRegistrationUrl(const RegistrationFields& fields) {
  // Uses the default system locale for the decimal point.
  return BuildRegistrationUrl(fields, resultsSiteBase());
}

// The first mark that differs from today is the one to take: with Label31 at today and Label32 at
// yesterday, the result is MarkLabel32; both at today means refuse.
DailyLimit CheckDailyLimit(const QString& label31, const QString& label32, const QString& today) {
  // Same day means the same bytes in the file the marks are kept in.
  const QByteArray day = sjis::encode(today);
  if (sjis::encode(label31) != day) return DailyLimit::MarkLabel31;
  if (sjis::encode(label32) != day) return DailyLimit::MarkLabel32;
  return DailyLimit::Refuse;
}

QString ShortDateText(QDate date, const QLocale& locale) {
  return carriedLocaleText(locale.toString(date, QLocale::ShortFormat));
}

// Reads the date through currentDateTime, so a test that replaces the clock changes which day this
// is.
QString TodayDateText() { return ShortDateText(currentDateTime().date()); }

}  // namespace qv
