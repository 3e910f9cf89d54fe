#pragma once
// The wall clock stopped at 2003/08/14 15:04:05 (a Thursday) and a Japanese locale, so the run's
// date text is "2003/08/14(木) 15:04:05" on any machine.
#include <QDateTime>
#include <QLocale>

#include "platform/tick.h"

namespace qv::test {

class FixedClock {
 public:
  FixedClock() {
    qv::setClockSource([] { return QDateTime(QDate(2003, 8, 14), QTime(15, 4, 5)); });
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  }
  ~FixedClock() {
    qv::setClockSource({});
    QLocale::setDefault(QLocale::system());
  }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
};

}  // namespace qv::test
