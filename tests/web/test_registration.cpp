/*
 * Covers the registration side: the check value computed from the two speed texts, the URL built
 * from a set of fields, which fields must be filled, and the twice-a-day limit kept in two date
 * labels. qv::RegistrationCheckValue parses with the given locale and throws a qv::PlatformError
 * of kind EConvertError on bad text. qv::BuildRegistrationUrl lets that error through and builds
 * nothing. The daily limit is driven through qv::setClockSource, so the fixture fixes the clock
 * for each test and resets it afterwards.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/errors.h"
#include "platform/tick.h"
#include "tests/web/sample_fields.h"
#include "web/registration.h"

namespace {

// One row: either the value or the conversion error's text.
struct CheckCase {
  const char* name;
  QString kbps;
  QString mbps;
  QLocale::Language language;
  QString expected;
  bool error;
};

class RegistrationCheckValueTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(RegistrationCheckValueTest, ComputesOrRefuses) {
  const CheckCase& c = GetParam();
  // German is paired with Germany to get a decimal comma; the other rows use the language alone.
  const QLocale locale(c.language, c.language == QLocale::German ? QLocale::Germany : QLocale::AnyTerritory);
  if (!c.error) {
    EXPECT_EQ(qv::RegistrationCheckValue(c.kbps, c.mbps, locale), c.expected);
    return;
  }
  // An error row passes only if the call throws a PlatformError whose kind and message both match.
  try {
    qv::RegistrationCheckValue(c.kbps, c.mbps, locale);
    ADD_FAILURE() << "no conversion error";
  } catch (const qv::PlatformError& e) {
    EXPECT_EQ(e.kind(), QStringLiteral("EConvertError"));
    EXPECT_EQ(e.message(), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegistrationCheckValueTest,
    ::testing::Values(
        CheckCase{"DescribedExample", u"1234.5"_qs, u"1.206"_qs, QLocale::C, u"85235"_qs, false},
        CheckCase{"Zeros", u"0"_qs, u"0"_qs, QLocale::C, u"311"_qs, false},
        CheckCase{"SystemDecimalComma", u"1234,5"_qs, u"1,206"_qs, QLocale::German, u"85235"_qs, false},
        CheckCase{"SurroundingBlanks", u" 12.5 "_qs, u"0.012"_qs, QLocale::C, u"1169"_qs, false},
        CheckCase{"Exponent", u"1E3"_qs, u"0"_qs, QLocale::C, u"60311"_qs, false},
        CheckCase{"HalfRoundsAwayFromZero", u"0.025"_qs, u"0"_qs, QLocale::C, u"313"_qs, false},
        CheckCase{"Negative", u"-10"_qs, u"0"_qs, QLocale::C, u"-289"_qs, false},
        CheckCase{"NoSignOnZero", u"-5.19"_qs, u"0"_qs, QLocale::C, u"0"_qs, false},
        CheckCase{"LargeNoGrouping", u"100000000"_qs, u"97656.25"_qs, QLocale::C, u"6878906561"_qs, false},
        CheckCase{"NotANumber", u"abc"_qs, u"0"_qs, QLocale::C, u"'abc' は正しい浮動小数点数値ではありません"_qs, true},
        CheckCase{"EmptyText", u""_qs, u"0"_qs, QLocale::C, u"'' は正しい浮動小数点数値ではありません"_qs, true},
        CheckCase{"MbpsReadFirst", u"x"_qs, u"1.2.3"_qs, QLocale::C, u"'1.2.3' は正しい浮動小数点数値ではありません"_qs,
                  true},
        CheckCase{"GroupSeparator", u"1,234.5"_qs, u"1"_qs, QLocale::C,
                  u"'1,234.5' は正しい浮動小数点数値ではありません"_qs, true},
        CheckCase{"PointWhereCommaIsSystem", u"1234.5"_qs, u"1,206"_qs, QLocale::German,
                  u"'1234.5' は正しい浮動小数点数値ではありません"_qs, true},
        CheckCase{"Infinity", u"0"_qs, u"inf"_qs, QLocale::C, u"'inf' は正しい浮動小数点数値ではありません"_qs, true},
        CheckCase{"Overflow", u"1e999"_qs, u"0"_qs, QLocale::C, u"'1e999' は正しい浮動小数点数値ではありません"_qs,
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BuildRegistrationUrl, FilledFieldsByteForByte) {
  // Every value except DTS goes through the query encoder. The date-time text goes in raw, blank
  // and double-byte bytes included, and KOT carries the check value.
  const QByteArray url = qv::BuildRegistrationUrl(sampleRegistrationFields(), "http://speed.example.jp/", QLocale::c());
  EXPECT_EQ(url, QByteArray("http://speed.example.jp/speed/dt/addt142.php"
                            "?HDL=%82%CB%82%B1+01&LIK=ADSL%2812Mbps%29&KOT=85235&LIS=1%2E0Mbps&ACP=Yahoo%21+BB"
                            "&LIP=NTT+%83t%83%8C%83b%83cADSL&HST=www.example.ne.jp"
                            "&DTS=2003/08/14(\x96\xD8) 15:04:05&SDK=1234.5&SDM=1.206"
                            "&TLN=03&DPS=ab%5F1&FRC=%91%AC%82%A2%21"));
}

TEST(BuildRegistrationUrl, EmptyOptionalFieldsLeaveTheirKeysAlone) {
  qv::RegistrationFields f = sampleRegistrationFields();
  f.carrier.clear();
  f.areaCode.clear();
  f.deleteKey.clear();
  f.comment.clear();
  f.kbps = QStringLiteral("0");
  f.mbps = QStringLiteral("0");
  const QByteArray url = qv::BuildRegistrationUrl(f, "http://speed.example.jp/", QLocale::c());
  // Cleared optional fields still emit their key with an empty value, and zero speeds give the
  // check value 311.
  EXPECT_TRUE(url.contains("&KOT=311&LIS=1%2E0Mbps&ACP=Yahoo%21+BB&LIP=&HST=")) << url.constData();
  EXPECT_TRUE(url.endsWith("&SDK=0&SDM=0&TLN=&DPS=&FRC=")) << url.constData();
}

TEST(BuildRegistrationUrl, DefaultsToTheBuiltInResultsSite) {
  qv::RegistrationFields f = sampleRegistrationFields();
  f.kbps = QString::number(0);
  f.mbps = QString::number(0);
  // Without a base or a locale, the built-in results site is used; zero speeds parse the same
  // whatever the default locale's decimal mark.
  const QByteArray url = qv::BuildRegistrationUrl(f);
  EXPECT_TRUE(url.endsWith("&SDK=0&SDM=0&TLN=03&DPS=ab%5F1&FRC=%91%AC%82%A2%21"));
  EXPECT_TRUE(url.contains("/speed/dt/addt142.php?HDL="));
}

TEST(BuildRegistrationUrl, BadSpeedTextBuildsNothing) {
  qv::RegistrationFields f = sampleRegistrationFields();
  f.kbps = QStringLiteral("1234.5kbps");
  // A unit suffix makes the speed text unparseable, so the conversion error escapes and no URL
  // results.
  EXPECT_THROW(qv::BuildRegistrationUrl(f, "http://speed.example.jp/", QLocale::c()), qv::PlatformError);
}

// The sample registration with one of its fields set to value.
struct MandatoryCase {
  const char* name;
  // Pointer to the QString member of qv::RegistrationFields that the row overwrites.
  QString qv::RegistrationFields::*field;
  QString value;
  bool goesOn;
};

class MandatoryFields : public ::testing::TestWithParam<MandatoryCase> {};

TEST_P(MandatoryFields, OnlyAnEmptyRequiredTextStopsThePress) {
  const MandatoryCase& c = GetParam();
  qv::RegistrationFields f = sampleRegistrationFields();
  f.*c.field = c.value;
  EXPECT_EQ(qv::HasMandatoryFields(f), c.goesOn);
}

using F = qv::RegistrationFields;
// Five texts are required. A blank-only value, even an ideographic space, counts as filled, and
// carrier, date-time and comment may be empty.
INSTANTIATE_TEST_SUITE_P(Fields, MandatoryFields,
                         ::testing::Values(MandatoryCase{"NoHandle", &F::handle, {}, false},
                                           MandatoryCase{"NoProvider", &F::provider, {}, false},
                                           MandatoryCase{"NoLineType", &F::lineType, {}, false},
                                           MandatoryCase{"NoNominalSpeed", &F::nominalSpeed, {}, false},
                                           MandatoryCase{"NoFastestResult", &F::host, {}, false},
                                           MandatoryCase{"BlankHandle", &F::handle, QStringLiteral(" "), true},
                                           MandatoryCase{"BlankProvider", &F::provider, QStringLiteral("\u3000"), true},
                                           MandatoryCase{"NoCarrier", &F::carrier, {}, true},
                                           MandatoryCase{"NoDateTime", &F::dateTime, {}, true},
                                           MandatoryCase{"NoComment", &F::comment, {}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The dialog's date marks and its press, reduced to what the limit decides.
class DailyLimitTest : public ::testing::Test {
 protected:
  void SetUp() override { setDay(QDate(2003, 8, 14)); }
  void TearDown() override { qv::setClockSource({}); }
  void setDay(QDate d) {
    // The clock reads one second before midnight of the given day, and today's date text is taken
    // from it.
    qv::setClockSource([d] { return QDateTime(d, QTime(23, 59, 59)); });
  }
  // True when the press would go on to build and open the URL.
  bool press() {
    const QString today = qv::TodayDateText();
    // Mirrors the press: label31 is marked first and label32 next, and the press is refused once
    // both hold today's text.
    switch (qv::CheckDailyLimit(label31, label32, today)) {
      case qv::DailyLimit::MarkLabel31: label31 = today; return true;
      case qv::DailyLimit::MarkLabel32: label32 = today; return true;
      case qv::DailyLimit::Refuse: return false;
    }
    // Reached only for a value outside the three enumerators.
    return false;
  }
  QString label31 = QStringLiteral("date1");
  QString label32 = QStringLiteral("date2");
};

TEST_F(DailyLimitTest, TwoPressesADayThenRefusedUntilTheDateChanges) {
  const QString day1 = qv::ShortDateText(QDate(2003, 8, 14));
  const QString day2 = qv::ShortDateText(QDate(2003, 8, 15));
  // The test relies on the two days giving different short texts.
  ASSERT_NE(day1, day2);

  EXPECT_TRUE(press());
  EXPECT_EQ(label31, day1);
  EXPECT_EQ(label32, u"date2");
  EXPECT_TRUE(press());
  EXPECT_EQ(label32, day1);
  EXPECT_FALSE(press());
  EXPECT_EQ(label31, day1);
  EXPECT_EQ(label32, day1);

  // A new day makes label31 stale, so it is marked first again.
  setDay(QDate(2003, 8, 15));
  EXPECT_TRUE(press());
  EXPECT_EQ(label31, day2);
  EXPECT_EQ(label32, day1) << "the older mark stays until the second press";
  EXPECT_TRUE(press());
  EXPECT_EQ(label32, day2);
  EXPECT_FALSE(press());
}

TEST(CheckDailyLimit, ComparesDateTextsNotDates) {
  // Same day, other short format: the texts differ, so one more registration is admitted.
  EXPECT_EQ(qv::CheckDailyLimit(u"2003/08/14"_qs, u"2003/08/14"_qs, u"03/08/14"_qs), qv::DailyLimit::MarkLabel31);
  // label31 already holds today's text but label32 does not, so label32 is marked.
  EXPECT_EQ(qv::CheckDailyLimit(u"2003/08/14"_qs, u"2003/08/13"_qs, u"2003/08/14"_qs), qv::DailyLimit::MarkLabel32);
  EXPECT_EQ(qv::CheckDailyLimit(u"2003/08/14"_qs, u"2003/08/14"_qs, u"2003/08/14"_qs), qv::DailyLimit::Refuse);
}

TEST(ShortDateText, JapaneseSystemShowsYearMonthDay) {
  // A Japanese locale gives a four-digit year and a zero-padded month and day, separated by
  // slashes.
  EXPECT_EQ(qv::ShortDateText(QDate(2003, 8, 14), QLocale(QLocale::Japanese, QLocale::Japan)), u"2003/08/14");
}

}  // namespace
