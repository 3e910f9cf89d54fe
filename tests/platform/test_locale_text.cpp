// Locale texts as code page 932 carries them, over locales whose digits or separators it has no
// bytes for: the registration day, the speeds' decimal point and the run's weekday.
#include <QLocale>

#include <gtest/gtest.h>

#include <ostream>

#include "measure/estimate.h"
#include "measure/rundatetime.h"
#include "platform/convert.h"
#include "platform/localetext.h"
#include "platform/sjis.h"
#include "web/registration.h"

namespace {

struct LocaleCase {
  const char* locale;
  const char* point;    // decimal point as written and read
  const char* day;      // 2003-08-14 in the short format
  const char* weekday;  // as the run's date-time text shows it
};
void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.locale; }

class CarriedLocale : public ::testing::TestWithParam<LocaleCase> {
 protected:
  QLocale locale{QString::fromLatin1(GetParam().locale)};
};

TEST_P(CarriedLocale, DatesAndNumbersKeepTheirMeaningInCodePage932) {
  const LocaleCase& c = GetParam();
  const QString point = qv::carriedDecimalPoint(locale);
  EXPECT_EQ(point, QString::fromUtf8(c.point));

  // Two days are two texts, byte for byte, as the daily limit compares them.
  const QString day1 = qv::ShortDateText(QDate(2003, 8, 14), locale);
  const QString day2 = qv::ShortDateText(QDate(2003, 8, 15), locale);
  EXPECT_EQ(day1, QString::fromUtf8(c.day));
  EXPECT_NE(qv::sjis::encode(day1), qv::sjis::encode(day2));
  EXPECT_EQ(qv::CheckDailyLimit(day1, day1, day2), qv::DailyLimit::MarkLabel31);
  EXPECT_EQ(qv::sjis::decode(qv::sjis::encode(day1)), day1) << "code page 932 carries it unchanged";

  // A speed written to Edit31 and stored through the state file's bytes reads back as a number.
  const QString kbps = qv::formatFixed(1234.05, 1, point);
  const QString stored = qv::sjis::decode(qv::sjis::encode(kbps));
  EXPECT_EQ(stored, kbps);
  EXPECT_EQ(static_cast<double>(qv::StrToFloat(stored, point)), 1234.1);
  EXPECT_EQ(qv::RegistrationCheckValue(stored, qv::formatFixed(1.206, 3, point), locale), QStringLiteral("85211"));

  const QString run = qv::formatRunDateTime(QDateTime(QDate(2003, 8, 14), QTime(15, 4, 5)), locale);
  EXPECT_EQ(run, QStringLiteral("2003/08/14(%1) 15:04:05").arg(QString::fromUtf8(c.weekday)));
  EXPECT_EQ(qv::sjis::decode(qv::sjis::encode(run)), run);
}

INSTANTIATE_TEST_SUITE_P(Locales, CarriedLocale,
                         ::testing::Values(
                             // Carried as they are.
                             LocaleCase{"ja_JP", ".", "2003/08/14", "木"}, LocaleCase{"en_US", ".", "8/14/03", "Thu"},
                             LocaleCase{"de_DE", ",", "14.08.03", "Do."}, LocaleCase{"ru_RU", ",", "14.08.2003", "чт"},
                             // Arabic-Indic digits, "٫" and right-to-left marks: ASCII digits, "." and no marks.
                             LocaleCase{"ar_EG", ".", "14/8/2003", "Thu"},
                             // Persian digits.
                             LocaleCase{"fa_IR", ".", "2003/8/14", "Thu"},
                             // Devanagari digits; the locale's own point.
                             LocaleCase{"mr_IN", ".", "14/8/03", "Thu"},
                             // Myanmar digits with the locale's "-" kept.
                             LocaleCase{"my_MM", ".", "14-08-03", "Thu"}),
                         [](const auto& info) { return std::string(info.param.locale); });

TEST(CarriedLocaleText, KeepsWhatCodePage932CarriesAndReplacesTheRest) {
  EXPECT_EQ(qv::carriedLocaleText(u"２００３年８月１４日"), u"２００３年８月１４日");
  EXPECT_EQ(qv::carriedLocaleText(u"١٢٫٥"), u"12.5");
  EXPECT_EQ(qv::carriedLocaleText(u"a\u200Fb\u061Cc"), u"abc");
  EXPECT_EQ(qv::carriedLocaleText(u"1\u00A02"), u"1.2");
  EXPECT_EQ(qv::carriedLocaleText(u"?"), u"?");
}

}  // namespace
