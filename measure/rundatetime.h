#pragma once
// The date and time a run started, as Edit3 shows it and the log, the fastest result and the
// registration URL carry it.
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace qv {

// "yyyy/mm/dd(aaa) hh:nn:ss" with ASCII digits. aaa is the locale's short weekday name, or the C
// locale's where code page 932 cannot carry it (it would turn into "?" bytes).
QString formatRunDateTime(const QDateTime& t, const QLocale& locale = QLocale());

}  // namespace qv
