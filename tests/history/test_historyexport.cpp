// The history's exports on generated records, judged by readers that share no code with the
// writers: QJsonDocument for the JSON (and its own rendering, byte for byte, where the speeds are
// already in its shortest form), a small RFC 4180 reader for the CSV.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <optional>

#include "history/historyexport.h"
#include "history/historylog.h"

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// Pieces the writers must escape, quote or encode: CSV's separators and quotes, JSON's quote,
// backslash and control characters, two- and three-byte UTF-8, a surrogate pair.
const QStringList kPieces{u"http://h.example/a.jpg"_s,
                          u","_s,
                          u"\""_s,
                          u"\r\n"_s,
                          u"\n"_s,
                          u"\r"_s,
                          u"\\"_s,
                          QString(QChar(0x01)),
                          u"\t"_s,
                          u"é"_s,
                          u"木曜"_s,
                          u"😀"_s,
                          u",URL2:,"_s,
                          u" "_s,
                          u"/"_s};

// Speed texts as the log holds them; `shortest`: written exactly as QJsonDocument writes the number.
struct Speed {
  QString text;
  double value;
  bool shortest;
};
const std::vector<Speed> kSpeeds{{u"1234.5"_s, 1234.5, true}, {u"7812"_s, 7812, true},
                                 {u"0.781"_s, 0.781, true},   {u"800,0"_s, 800.0, false},
                                 {u"0,5"_s, 0.5, false},      {u"96.450"_s, 96.45, false},
                                 {u"-3"_s, -3, true},         {u"1e3"_s, 1000, false},
                                 {u" 12.5 "_s, 12.5, false},  {u"123456789"_s, 123456789, true}};

const std::vector<int> kOffsets{0, 9 * 3600, -5 * 3600 - 30 * 60, 3600 + 17};  // the last: seconds, left to Qt

QString randomText(QRandomGenerator& g) {
  QString s;
  const int n = g.bounded(5);
  for (int i = 0; i < n; ++i) s += kPieces[g.bounded(static_cast<int>(kPieces.size()))];
  return s;
}

const Speed& randomSpeed(QRandomGenerator& g, bool shortestOnly) {
  for (;;) {
    const Speed& s = kSpeeds[g.bounded(static_cast<int>(kSpeeds.size()))];
    if (s.shortest || !shortestOnly) return s;
  }
}

// shortestOnly: every speed text in QJsonDocument's form.
std::vector<LogRecord> generate(quint32 seed, int count, bool shortestOnly = false) {
  QRandomGenerator g(seed);
  std::vector<LogRecord> out;
  for (int i = 0; i < count; ++i) {
    LogRecord r;
    r.url1 = randomText(g);
    r.url2 = randomText(g);
    r.started = randomText(g);
    const Speed& k = randomSpeed(g, shortestOnly);
    const Speed& m = randomSpeed(g, shortestOnly);
    r.kbpsText = k.text;
    r.kbps = k.value;
    r.mbpsText = m.text;
    r.mbps = m.value;
    if (g.bounded(4) != 0) {
      const QDate day(1990 + g.bounded(60), 1 + g.bounded(12), 1 + g.bounded(28));
      const QTime time(g.bounded(24), g.bounded(60), g.bounded(60), g.bounded(8) == 0 ? g.bounded(1000) : 0);
      r.time = QDateTime(day, time, Qt::OffsetFromUTC, kOffsets[g.bounded(static_cast<int>(kOffsets.size()))]);
    }
    out.push_back(r);
  }
  return out;
}

// RFC 4180: records end in CR LF; a quoted field holds commas, doubled quotes and line ends.
// Empty on a malformed input (a quote inside an unquoted field, text after a closing quote, an
// unclosed quote, a bare LF or CR outside quotes, no CR LF at the end).
std::optional<std::vector<QStringList>> readCsv(const QByteArray& bytes) {
  const QString text = QString::fromUtf8(bytes);
  std::vector<QStringList> rows;
  QStringList row;
  QString field;
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    if (text[i] == u'"') {
      for (++i;; ++i) {
        if (i >= n) return std::nullopt;
        if (text[i] == u'"') {
          if (i + 1 < n && text[i + 1] == u'"') {
            field += u'"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        field += text[i];
      }
    } else {
      while (i < n && text[i] != u',' && text[i] != u'\r' && text[i] != u'\n') {
        if (text[i] == u'"') return std::nullopt;
        field += text[i++];
      }
    }
    row << std::exchange(field, {});
    if (i < n && text[i] == u',') {
      ++i;
      continue;
    }
    if (i + 1 < n && text[i] == u'\r' && text[i + 1] == u'\n') {
      rows.push_back(std::exchange(row, {}));
      i += 2;
      continue;
    }
    return std::nullopt;
  }
  if (!row.isEmpty()) return std::nullopt;
  return rows;
}

// A speed text of plain decimals as the exports write it (a comma decimal point as a point), or
// nothing for any other text.
std::optional<QString> plainSpeed(const QString& text) {
  static const QRegularExpression plain(u"^-?[0-9]+([.,][0-9]+)?$"_s);
  const QString t = text.trimmed();
  if (!plain.match(t).hasMatch()) return std::nullopt;
  return QString(t).replace(u',', u'.');
}

class GeneratedExport : public ::testing::TestWithParam<quint32> {};

QJsonObject expectedObject(const LogRecord& r) {
  return {{u"url1"_s, r.url1},       {u"url2"_s, r.url2},
          {u"started"_s, r.started}, {u"kbps"_s, r.kbps},
          {u"mbps"_s, r.mbps},       {u"time"_s, r.time ? QJsonValue(r.time->toString(Qt::ISODate)) : QJsonValue()}};
}

TEST_P(GeneratedExport, JsonParsesAndRoundTripsEveryValue) {
  const std::vector<LogRecord> records = generate(GetParam(), 60);
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(historyJson(records), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  const QJsonArray a = doc.array();
  ASSERT_EQ(a.size(), static_cast<qsizetype>(records.size()));
  for (qsizetype i = 0; i < a.size(); ++i) {
    const LogRecord& r = records[static_cast<size_t>(i)];
    const QJsonObject o = a[i].toObject();
    EXPECT_EQ(o.keys(), (QStringList{u"kbps"_s, u"mbps"_s, u"started"_s, u"time"_s, u"url1"_s, u"url2"_s}));
    EXPECT_EQ(o, expectedObject(r)) << i;
    // ISO 8601 as Qt writes it has no milliseconds and no seconds of offset.
    if (r.time && r.time->time().msec() == 0 && r.time->offsetFromUtc() % 60 == 0) {
      EXPECT_EQ(QDateTime::fromString(o[u"time"].toString(), Qt::ISODate), *r.time)
          << o[u"time"].toString().toStdString();
    }
  }
}

// Where the speeds are already in QJsonDocument's form, the export is its indented rendering exactly.
TEST_P(GeneratedExport, JsonIsQJsonDocumentsOwnRendering) {
  for (const int count : {0, 1, 50}) {
    const std::vector<LogRecord> records = generate(GetParam(), count, true);
    QJsonArray expected;
    for (const LogRecord& r : records) expected.append(expectedObject(r));
    EXPECT_EQ(historyJson(records), QJsonDocument(expected).toJson(QJsonDocument::Indented)) << count;
  }
}

TEST_P(GeneratedExport, JsonWrittenInPiecesIsTheWholeExport) {
  const std::vector<LogRecord> records = generate(GetParam(), 40);
  QByteArray pieces = historyJsonOpen();
  bool none = true;
  for (size_t from = 0; from < records.size(); from += 7) {
    const std::vector<LogRecord> block(
        records.begin() + static_cast<std::ptrdiff_t>(from),
        records.begin() + static_cast<std::ptrdiff_t>(std::min(from + 7, records.size())));
    pieces += historyJsonItems(block, none);
    none = none && block.empty();
  }
  pieces += historyJsonClose(none);
  EXPECT_EQ(pieces, historyJson(records));
}

TEST_P(GeneratedExport, CsvReadsBackFieldForField) {
  const std::vector<LogRecord> records = generate(GetParam(), 60);
  const QByteArray csv = historyCsv(records);
  EXPECT_EQ(csv, historyCsvHeader() + historyCsvRows(records));
  const auto rows = readCsv(csv);
  ASSERT_TRUE(rows) << csv.constData();
  ASSERT_EQ(rows->size(), records.size() + 1);
  EXPECT_EQ(rows->front(), (QStringList{u"url1"_s, u"url2"_s, u"started"_s, u"kbps"_s, u"mbps"_s, u"time"_s}));
  for (size_t i = 0; i < records.size(); ++i) {
    const LogRecord& r = records[i];
    const QStringList& f = (*rows)[i + 1];
    ASSERT_EQ(f.size(), 6) << i;
    EXPECT_EQ(f[0], r.url1);
    EXPECT_EQ(f[1], r.url2);
    EXPECT_EQ(f[2], r.started);
    EXPECT_EQ(f[3].toDouble(), r.kbps) << f[3].toStdString();
    EXPECT_EQ(f[4].toDouble(), r.mbps) << f[4].toStdString();
    // The log's own decimals, where it wrote plain ones.
    if (const auto plain = plainSpeed(r.kbpsText)) {
      EXPECT_EQ(f[3], *plain);
    }
    if (const auto plain = plainSpeed(r.mbpsText)) {
      EXPECT_EQ(f[4], *plain);
    }
    EXPECT_EQ(f[5], r.time ? r.time->toString(Qt::ISODate) : QString());
  }
  // Byte for byte: a field is quoted exactly when it holds a comma, quote, CR or LF.
  const auto field = [](const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const bool quote = utf8.contains(',') || utf8.contains('"') || utf8.contains('\r') || utf8.contains('\n');
    return quote ? '"' + QByteArray(utf8).replace("\"", "\"\"") + '"' : utf8;
  };
  const auto speed = [](const QString& text, double v) {
    return plainSpeed(text).value_or(QString::number(v, 'g', QLocale::FloatingPointShortest)).toUtf8();
  };
  QByteArray expected = "url1,url2,started,kbps,mbps,time\r\n";
  for (const LogRecord& r : records) {
    expected += field(r.url1) + ',' + field(r.url2) + ',' + field(r.started) + ',' + speed(r.kbpsText, r.kbps) + ',' +
                speed(r.mbpsText, r.mbps) + ',' + (r.time ? r.time->toString(Qt::ISODate).toUtf8() : QByteArray()) +
                "\r\n";
    EXPECT_EQ(csvField(r.url1), field(r.url1));
  }
  EXPECT_EQ(csv, expected);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedExport, ::testing::Values(1u, 2u, 3u, 20261213u));

}  // namespace
}  // namespace qv
