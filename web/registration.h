#pragma once
// The registration request of Form2's "登録" button, over plain data: the check value, the URL
// with its thirteen keys, and the limit of two registrations a day.
#include <QByteArray>
#include <QDate>
#include <QLocale>
#include <QString>

namespace qv {

// The dialog's texts at the moment of the press, untrimmed.
struct RegistrationFields {
  QString handle;        // Edit1
  QString lineType;      // ComboBox1
  QString nominalSpeed;  // ComboBox2
  QString provider;      // Edit2
  QString carrier;       // ComboBox3
  QString host;          // Label11
  QString dateTime;      // Label12
  QString kbps;          // Label13
  QString mbps;          // Label14
  QString areaCode;      // Edit4
  QString deleteKey;     // Edit5, the real characters
  QString comment;       // Edit3
};

// (kbps * 20 + Mbps * 3000) * 3 + 311, rounded half away from zero, as plain digits. Throws
// PlatformError (EConvertError) when a text is not a number with the locale's decimal point as
// code page 932 carries it (platform/localetext.h), the one the speeds were written with.
QString RegistrationCheckValue(const QString& kbpsText, const QString& mbpsText,
                               const QLocale& locale = QLocale::system());

// siteBase ends in "/". Host, date-time, kbps and Mbps go in as their bytes; the rest escaped.
// Throws like RegistrationCheckValue.
QByteArray BuildRegistrationUrl(const RegistrationFields& fields, QByteArrayView siteBase,
                                const QLocale& locale = QLocale::system());
QByteArray BuildRegistrationUrl(const RegistrationFields& fields);

// Which date mark a press may take, given the marks (Label31, Label32 captions) and today.
enum class DailyLimit { MarkLabel31, MarkLabel32, Refuse };
DailyLimit CheckDailyLimit(const QString& label31, const QString& label32, const QString& today);

// A registration day is the date as text in the short format, as code page 932 carries it
// (platform/localetext.h: ASCII digits where the locale's cannot be carried); a changed format is
// a new day.
QString ShortDateText(QDate date, const QLocale& locale = QLocale::system());
// Today by the program's clock (qv::currentDateTime, replaceable in tests).
QString TodayDateText();

}  // namespace qv
