/*
 * Formats a run's start as a zero-padded date, a short weekday in brackets and a zero-padded
 * 24-hour time.
 */
#include "measure/rundatetime.h"

#include "platform/localetext.h"

namespace qv {

QString formatRunDateTime(const QDateTime& t, const QLocale& locale) {
  const QDate d = t.date();
  const QTime tm = t.time();
  QString weekday = locale.dayName(d.dayOfWeek(), QLocale::ShortFormat);
  // A weekday name that carriedLocaleText gives back changed is swapped for the C locale's, such
  // as "Mon".
  if (carriedLocaleText(weekday) != weekday) weekday = QLocale::c().dayName(d.dayOfWeek(), QLocale::ShortFormat);
  return QStringLiteral("%1/%2/%3(%4) %5:%6:%7")
      .arg(d.year(), 4, 10, QLatin1Char('0'))
      .arg(d.month(), 2, 10, QLatin1Char('0'))
      .arg(d.day(), 2, 10, QLatin1Char('0'))
      .arg(weekday)
      .arg(tm.hour(), 2, 10, QLatin1Char('0'))
      .arg(tm.minute(), 2, 10, QLatin1Char('0'))
      .arg(tm.second(), 2, 10, QLatin1Char('0'));
}

}  // namespace qv
