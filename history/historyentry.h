#pragma once
// The lines of one entry the window writes, read: the URL line, the date-time and speed line, and
// the code page's bytes of either. Used by the log's reader alone; apart so that each stays short.
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

#include "history/historylog.h"
#include "platform/text.h"

namespace qv::logentry {

inline constexpr QByteArrayView kUrl1Tag = "URL1:,";
inline constexpr QStringView kUrl2Tag = u",URL2:,";
inline constexpr QStringView kScheme = u"http://";

// The writer's kbps/Mbps texts carry the locale's decimal point; a point or a comma is accepted.
std::optional<double> readNumber(const QString& text);
// An estimate a line could have given: above 0 and below 10^12 kbps (about a petabit a second).
// Anything else (a negative or zero figure, an overflowed one) would break every sum and chart.
bool plausibleKbps(double kbps);
// "yyyy/mm/dd(aaa) hh:nn:ss" in the local time of that day; `day` keeps the last day's offset.
std::optional<QDateTime> runDateTime(const QString& text, LocalDayOffset& day);
// The two URLs of a line that starts with "URL1:,", as views into it.
bool parseUrlLine(QStringView s, QStringView& url1, QStringView& url2);
// Fills r's time and figures; the reason when the line cannot be read.
std::optional<Text> parseSpeedLine(const QString& s, LogRecord& r, LocalDayOffset& day);
// A line of the log from its code page's bytes.
QString decodeLine(QByteArrayView bytes);

}  // namespace qv::logentry
