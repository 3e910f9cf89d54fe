// Reading the result log back: fixtures come from the window's own writer, then get damaged the
// ways a real file does (cut off, glued by a later append, bad numbers, binary garbage).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "history/historyexport.h"
#include "history/historylog.h"
#include "measure/resultlog.h"
#include "platform/errors.h"
#include "tests/support/measured_lines.h"

using namespace Qt::StringLiterals;

namespace qv {
namespace {

const ResultLogEntry kA{u"http://a.example/big.jpg"_s, u"http://a.example/s.jpg"_s, u"2026/10/14(水) 15:04:05"_s,
                        u"1234.5"_s, u"1.206"_s};
// ",URL2:," inside URL 1, a comma decimal point, a quote in URL 2.
const ResultLogEntry kB{u"http://b.example/a,URL2:,b.jpg"_s, u"http://b.example/\"q\".jpg"_s,
                        u"2026/10/15(木) 09:00:01"_s, u"800,0"_s, u"0,781"_s};
// A URL with a port, so the host keeps "c.example:8080". The speed "96.450" has a trailing zero
// that the exports must keep as written.
const ResultLogEntry kC{u"http://c.example:8080/big.jpg"_s, u"http://c.example:8080/s.jpg"_s,
                        u"2026/11/02(月) 23:59:59"_s, u"98765.4"_s, u"96.450"_s};

// Every fixture goes through the window's own writer, so the parser is tested on exactly the bytes
// the app appends.
QByteArray bytesOf(const ResultLogEntry& e) { return resultLogBytes(e); }
// Takes the entry by value, so the shared constants stay untouched. Only the kbps text changes,
// which puts a bad or missing figure inside an otherwise well-formed entry.
QByteArray withKbps(ResultLogEntry e, const QString& kbps) {
  e.kbpsText = kbps;
  return resultLogBytes(e);
}

// Reduces a chunk to the first line number of each record, so cases compare where entries were
// found rather than their contents.
std::vector<int> recordLines(const LogChunk& c) {
  std::vector<int> v;
  for (const LogRecord& r : c.records) v.push_back(r.line);
  return v;
}
// Like recordLines: the line each problem is reported at, in the order the parser gave them.
std::vector<int> problemLines(const LogChunk& c) {
  std::vector<int> v;
  for (const LogProblem& p : c.problems) v.push_back(p.line);
  return v;
}

// One parse scenario: the input bytes, whether they are the whole file (atEnd), the expected
// record and problem lines, the consumed byte count, and the line the next parse should start at.
struct ParseCase {
  const char* name;
  QByteArray bytes;
  bool atEnd;
  std::vector<int> records;
  std::vector<int> problems;
  qint64 consumed;  // -1: everything
  int nextLine;
};

// Lets gtest name a failing case instead of dumping the ParseCase bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseLog : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLog, TakesGoodEntriesAndSkipsDamage) {
  const ParseCase& c = GetParam();
  const LogChunk chunk = parseResultLog(c.bytes, 1, c.atEnd);
  EXPECT_EQ(recordLines(chunk), c.records);
  EXPECT_EQ(problemLines(chunk), c.problems);
  // A consumed of -1 in the table stands for the whole input size.
  EXPECT_EQ(chunk.consumed, c.consumed < 0 ? c.bytes.size() : c.consumed);
  EXPECT_EQ(chunk.nextLine, c.nextLine);
  for (const LogProblem& p : chunk.problems) EXPECT_FALSE(p.reason.isEmpty());
}

const QByteArray kAll = bytesOf(kA) + bytesOf(kB) + bytesOf(kC);
const QByteArray kCutB = bytesOf(kA) + bytesOf(kB).chopped(20);

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseLog,
    ::testing::Values(
        ParseCase{"GoodEntries", kAll, true, {1, 4, 7}, {}, -1, 10}, ParseCase{"Empty", {}, true, {}, {}, 0, 1},
        ParseCase{"CutMidLineAtEnd", kCutB, true, {1}, {4}, -1, 6},
        ParseCase{"CutMidLineWhileGrowing", kCutB, false, {1}, {}, bytesOf(kA).size(), 4},
        ParseCase{
            "BlankLineNotYetWritten", bytesOf(kA) + bytesOf(kB).chopped(2), false, {1}, {}, bytesOf(kA).size(), 4},
        ParseCase{"BlankLineMissingAtEnd", bytesOf(kA) + bytesOf(kB).chopped(2), true, {1}, {4}, -1, 6},
        ParseCase{"BadNumber", bytesOf(kA) + withKbps(kB, u"12x4,0"_s) + bytesOf(kC), true, {1, 7}, {4}, -1, 10},
        // A whole entry with a bad figure, then junk: two things wrong, counted apart.
        ParseCase{"BadNumberThenGarbage",
                  bytesOf(kA) + withKbps(kB, u"12x4,0"_s) + "junk\r\n" + bytesOf(kC),
                  true,
                  {1, 8},
                  {4, 7},
                  -1,
                  11},
        ParseCase{"NumberMissing", bytesOf(kA) + withKbps(kB, {}) + bytesOf(kC), true, {1, 7}, {4}, -1, 10},
        ParseCase{"BinaryGarbage",
                  bytesOf(kA) + QByteArray("\x00\xff\x81\n\x9f\x40garbage\r\n\xfc\r\n", 18) + bytesOf(kC),
                  true,
                  {1, 7},
                  {4},
                  -1,
                  10},
        ParseCase{"BlankLineMissing", bytesOf(kA).chopped(2) + bytesOf(kC), true, {3}, {1}, -1, 6},
        // The writer was cut off inside line 2; the next run's append went on from there.
        ParseCase{"AppendGluedToCutLine", bytesOf(kA).chopped(30) + bytesOf(kC), true, {2}, {1}, -1, 5},
        ParseCase{
            "SpeedLineMissing", "URL1:,http://x/a.jpg,URL2:,http://x/b.jpg\r\n" + bytesOf(kA), true, {2}, {1}, -1, 5},
        ParseCase{"Url2TagMissing",
                  "URL1:,http://x/a.jpg\r\n2026/10/14(水) 15:04:05,1.0kbps,0.001Mbps\r\n\r\n" + bytesOf(kA),
                  true,
                  {4},
                  {1},
                  -1,
                  7},
        ParseCase{"ExtraBlankLines", bytesOf(kA) + "\r\n\r\n" + bytesOf(kC), true, {1, 6}, {}, -1, 9},
        ParseCase{"LineFeedsOnly", QByteArray(kAll).replace("\r\n", "\n"), true, {1, 4, 7}, {}, -1, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts are kept verbatim while the numbers are read from them. A comma decimal point reads as a
// point, and the time comes only from a start text in the window's format.
TEST(ParseLogFields, KeepsTextsAndReadsNumbersAndTimes) {
  ResultLogEntry odd = kA;
  odd.started = u"14 Oct 2026 15:04"_s;  // not the window's format: kept, without a time
  const LogChunk c = parseResultLog(bytesOf(kB) + bytesOf(kC) + bytesOf(odd));
  ASSERT_EQ(c.records.size(), 3u);
  const LogRecord& b = c.records[0];
  EXPECT_EQ(b.url1, kB.url1);
  EXPECT_EQ(b.url2, kB.url2);
  EXPECT_EQ(b.started, kB.started);
  EXPECT_EQ(b.kbpsText, u"800,0"_s);
  EXPECT_EQ(b.mbpsText, u"0,781"_s);
  EXPECT_DOUBLE_EQ(b.kbps, 800.0);
  EXPECT_DOUBLE_EQ(b.mbps, 0.781);
  ASSERT_TRUE(b.time.has_value());
  // Compared against a QDateTime built from date and time alone, that is, in local time.
  EXPECT_EQ(*b.time, QDateTime(QDate(2026, 10, 15), QTime(9, 0, 1)));
  // The host comes from URL 1 only. The ",URL2:," in its path does not leak into the host.
  EXPECT_EQ(b.host(), u"b.example"_s);

  EXPECT_EQ(c.records[1].host(), u"c.example:8080"_s);
  EXPECT_DOUBLE_EQ(c.records[1].kbps, 98765.4);
  EXPECT_EQ(c.records[2].started, odd.started);
  EXPECT_FALSE(c.records[2].time.has_value());

  // quorvel-cli --log writes https runs into the same log.
  ResultLogEntry secure = kA;
  // Hosts are also taken from https URLs, not just http.
  secure.url1 = u"https://s.example/speed/large.jpg"_s;
  secure.url2 = u"https://s.example/speed/small.jpg"_s;
  const LogChunk s = parseResultLog(bytesOf(secure));
  ASSERT_EQ(s.records.size(), 1u);
  EXPECT_EQ(s.records[0].host(), u"s.example"_s);
}

// A file followed while it grows gives the same entries as reading it whole, wherever the
// growing stopped: the follower parses up to each cut, then resumes at what was consumed.
TEST(ParseLogFollowing, AnyCutGivesTheSameEntries) {
  // Whole-file layout: kA at 1, kB with a bad kbps at 4 (problem), kC at 7, the junk line at 10
  // (problem), kA again at 11.
  const QByteArray bytes = bytesOf(kA) + withKbps(kB, u"bad"_s) + bytesOf(kC) + "\x80\x81junk\r\n" + bytesOf(kA);
  const LogChunk whole = parseResultLog(bytes);
  ASSERT_EQ(recordLines(whole), (std::vector<int>{1, 7, 11}));
  ASSERT_EQ(problemLines(whole), (std::vector<int>{4, 10}));
  // Every cut from 0 bytes up to and including the full size. This covers splits inside multi-byte
  // characters, line ends and blank lines.
  for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
    // The head is parsed as a still-growing file, so a torn tail is left unconsumed rather than
    // reported.
    const LogChunk head = parseResultLog(QByteArrayView(bytes).first(cut), 1, false);
    // Resumes exactly at head.consumed, with head.nextLine carrying the numbering on. The tail is
    // then treated as the file's end.
    const LogChunk tail = parseResultLog(QByteArrayView(bytes).sliced(head.consumed), head.nextLine, true);
    std::vector<int> records = recordLines(head);
    for (int l : recordLines(tail)) records.push_back(l);
    EXPECT_EQ(records, recordLines(whole)) << "cut at " << cut;
    // Only problem counts are compared across the split, not their lines.
    EXPECT_EQ(head.problems.size() + tail.problems.size(), whole.problems.size()) << "cut at " << cut;
  }
}

// A run's append stopped short (a full disk, a kill) anywhere in its entry, and the next run
// appended after it: the next entry comes back whole, the cut one counts as damaged, at its line.
const ResultLogEntry kCut{u"http://b.example/big.jpg"_s, u"http://b.example/s.jpg"_s, u"2026/10/15(木) 09:00:01"_s,
                          u"800.0"_s, u"0.781"_s};
// Cut into every length below its full size by the CutEntry cases, so it is never empty and never
// whole.
const QByteArray kCutBytes = bytesOf(kCut);

class CutEntry : public ::testing::TestWithParam<qsizetype> {};

TEST_P(CutEntry, NextEntryComesBackWholeAndTheCutOneCountsAsDamaged) {
  const qsizetype cut = GetParam();
  const QByteArray torn = bytesOf(kA) + kCutBytes.first(cut);
  // kC is appended straight after the torn bytes, as the next run's append would be. It must still
  // be found whole.
  const LogChunk c = parseResultLog(torn + bytesOf(kC));
  ASSERT_EQ(c.records.size(), 2u);
  const LogRecord& next = c.records[1];
  EXPECT_EQ(next.url1, kC.url1);
  EXPECT_EQ(next.url2, kC.url2);
  EXPECT_EQ(next.started, kC.started);
  EXPECT_EQ(next.kbpsText, kC.kbpsText);
  EXPECT_EQ(next.mbpsText, kC.mbpsText);
  EXPECT_EQ(next.host(), u"c.example:8080"_s);
  // Exactly one problem, at the torn entry's first line, whichever byte the cut fell on.
  EXPECT_EQ(problemLines(c), std::vector<int>{4});

  // Cut at the very end of the file: damaged too, and only once the file is known to end.
  const LogChunk atEnd = parseResultLog(torn);
  EXPECT_EQ(recordLines(atEnd), std::vector<int>{1});
  EXPECT_EQ(problemLines(atEnd), std::vector<int>{4});
  // The same bytes while growing: no problem yet, and consumption stops at kA's end so the tail is
  // re-read once more arrives.
  const LogChunk growing = parseResultLog(torn, 1, false);
  EXPECT_EQ(recordLines(growing), std::vector<int>{1});
  EXPECT_TRUE(growing.problems.empty());
  EXPECT_EQ(growing.consumed, bytesOf(kA).size());
}

// Every byte of the entry, the two of the weekday's double-byte character included.
INSTANTIATE_TEST_SUITE_P(EveryCutPoint, CutEntry, ::testing::Range<qsizetype>(1, kCutBytes.size()));

TEST(ReadResultLogStream, BlocksOfAnySizeGiveWhatOneReadGives) {
  // A mix of glued, torn, garbled and bad-figure entries, ending in an entry with its last 3 bytes
  // missing. Its expected lines come from one parseResultLog call.
  const QByteArray bytes = bytesOf(kA) + kCutBytes.first(40) + bytesOf(kB) + "\r\n\x81junk\r\nmore" + bytesOf(kC) +
                           withKbps(kA, u"x"_s) + bytesOf(kC).chopped(3);
  const LogChunk whole = parseResultLog(bytes);
  ASSERT_EQ(recordLines(whole), (std::vector<int>{1, 4, 9}));
  ASSERT_EQ(problemLines(whole), (std::vector<int>{4, 8, 12, 15}));
  // Block size 1 splits every line end and multi-byte sequence. The reader must still give the
  // one-read result, in the same order.
  for (qsizetype block : {1, 2, 3, 7, 64}) {
    // A fresh reader per block size, so no state carries over between sizes.
    ResultLogReader reader;
    std::vector<int> records, problems;
    for (qsizetype at = 0; at < bytes.size(); at += block) {
      // The last block may be shorter than `block`.
      reader.feed(QByteArrayView(bytes).sliced(at, std::min(block, bytes.size() - at)));
      // take() hands over what has been settled so far. Gathering across takes must equal the
      // single parse.
      const LogChunk c = reader.take();
      for (int l : recordLines(c)) records.push_back(l);
      for (int l : problemLines(c)) problems.push_back(l);
    }
    // finish() marks the end of input. Only after it may the torn final entry be reported, and the
    // last take() collects it.
    reader.finish();
    const LogChunk c = reader.take();
    for (int l : recordLines(c)) records.push_back(l);
    for (int l : problemLines(c)) problems.push_back(l);
    EXPECT_EQ(records, recordLines(whole)) << "blocks of " << block;
    EXPECT_EQ(problems, problemLines(whole)) << "blocks of " << block;
  }
}

TEST(ReadResultLogStream, AnOverlongLineIsDamageAndAnEntryGluedToItIsRead) {
  QByteArray bytes = bytesOf(kA) + "URL1:,http://x/" + QByteArray(ResultLogReader::kMaxLine + 10, 'x') + bytesOf(kC);
  ResultLogReader reader;
  // 4096-byte feeds, so the overlong line spans several feed calls.
  for (qsizetype at = 0; at < bytes.size(); at += 4096) {
    reader.feed(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(4096, bytes.size() - at)));
  }
  reader.finish();
  const LogChunk c = reader.take();
  EXPECT_EQ(recordLines(c), (std::vector<int>{1, 4}));
  EXPECT_EQ(problemLines(c), std::vector<int>{4});
}

// A start text and whether parseRunDateTime should accept it.
struct DateCase {
  const char* text;
  bool readable;
};
class RunDateTime : public ::testing::TestWithParam<DateCase> {};
// From the table: the date, a parenthesised weekday and the time are needed. Impossible dates,
// hour 24, a missing weekday, a trailing space and the empty text are refused, and an English
// weekday is accepted.
TEST_P(RunDateTime, ReadsOnlyTheWindowsFormat) {
  EXPECT_EQ(parseRunDateTime(QString::fromUtf8(GetParam().text)).has_value(), GetParam().readable);
}
INSTANTIATE_TEST_SUITE_P(Cases, RunDateTime,
                         ::testing::Values(DateCase{"2003/08/14(木) 15:04:05", true},
                                           DateCase{"2003/08/14(Thu) 15:04:05", true},
                                           DateCase{"2003/02/30(日) 10:00:00", false},
                                           DateCase{"2003/08/14(木) 24:00:00", false},
                                           DateCase{"2003/08/14 15:04:05", false},
                                           DateCase{"2003/08/14(木) 15:04:05 ", false}, DateCase{"", false}));

// The exports carry the local offset; Tokyo has no daylight saving, so the texts are fixed.
class HistoryExport : public ::testing::Test {
 protected:
  // TZ is saved, together with whether it was set at all, before Tokyo is forced. tzset makes the
  // C library re-read TZ for local-time conversions.
  void SetUp() override {
    old_ = qgetenv("TZ");
    hadTz_ = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Asia/Tokyo");
    tzset();
    ResultLogEntry odd = kA;
    odd.started = u"?"_s;
    // The third entry's start text "?" is not in the window's format, so that record has no time.
    records = parseResultLog(bytesOf(kA) + bytesOf(kB) + bytesOf(odd)).records;
    ASSERT_EQ(records.size(), 3u);
  }
  // hadTz_ tells an unset TZ from an empty one, since qgetenv returns empty for both. Restoring
  // the wrong one would change later tests' zone.
  void TearDown() override {
    if (hadTz_) qputenv("TZ", old_);
    else qunsetenv("TZ");
    tzset();
  }
  std::vector<LogRecord> records;

 private:
  QByteArray old_;
  bool hadTz_ = false;
};

// kB's URL 1 is quoted for its commas, and URL 2 is quoted with its quote doubled. Its comma
// decimals are written with points, times are ISO with +09:00, and the timeless entry ends in an
// empty field.
TEST_F(HistoryExport, CsvQuotesWhatNeedsItAndWritesIsoTimes) {
  const QByteArray expected =
      "url1,url2,started,kbps,mbps,time\r\n"
      "http://a.example/big.jpg,http://a.example/s.jpg,2026/10/14(\xe6\xb0\xb4) 15:04:05,1234.5,1.206,"
      "2026-10-14T15:04:05+09:00\r\n"
      "\"http://b.example/a,URL2:,b.jpg\",\"http://b.example/\"\"q\"\".jpg\",2026/10/15(\xe6\x9c\xa8) 09:00:01,800.0,"
      "0.781,2026-10-15T09:00:01+09:00\r\n"
      "http://a.example/big.jpg,http://a.example/s.jpg,?,1234.5,1.206,\r\n";
  EXPECT_EQ(historyCsv(records), expected);
  // No records: the header line alone, still ended by CR LF.
  EXPECT_EQ(historyCsv({}), QByteArray("url1,url2,started,kbps,mbps,time\r\n"));
}

TEST_F(HistoryExport, JsonIsAnArrayOfObjectsWithNullForUnreadableTimes) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(historyJson(records), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError);
  const QJsonArray a = doc.array();
  ASSERT_EQ(a.size(), 3);
  EXPECT_EQ(a[1].toObject(), (QJsonObject{{u"url1"_s, kB.url1},
                                          {u"url2"_s, kB.url2},
                                          {u"started"_s, kB.started},
                                          {u"kbps"_s, 800.0},
                                          {u"mbps"_s, 0.781},
                                          {u"time"_s, u"2026-10-15T09:00:01+09:00"_s}}));
  // A start text that could not be read as a time exports as JSON null, not as an empty string.
  EXPECT_TRUE(a[2].toObject().value(u"time"_s).isNull());
  // The log's decimals, a comma decimal point read as a point.
  const QByteArray text = historyJson(records);
  // The raw text is checked because parsed values lose their form. "800,0" must come out as 800.0,
  // not QJsonDocument's 800, and a 2-space indent is visible here.
  EXPECT_TRUE(text.contains("\"kbps\": 800.0,\n")) << text.constData();
  EXPECT_TRUE(text.contains("\"mbps\": 1.206,\n")) << text.constData();
  EXPECT_TRUE(text.contains("\"mbps\": 0.781,\n")) << text.constData();
  // An empty history is still a valid JSON array.
  EXPECT_EQ(QJsonDocument::fromJson(historyJson({})).array().size(), 0);
}

TEST_F(HistoryExport, TextHasOneLinePerEntryWithTheWrittenTexts) {
  // SkipEmptyParts drops the piece after the final newline, so each entry counts as one line.
  const QStringList lines = QString::fromUtf8(historyText(records)).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);
  // The text export keeps the log's own texts, comma decimals included, with fields separated by
  // two spaces.
  EXPECT_EQ(lines[1],
            u"2026/10/15(木) 09:00:01  800,0 kbps  0,781 Mbps  http://b.example/a,URL2:,b.jpg  "
            u"http://b.example/\"q\".jpg"_s);
}

// The zone is asked once per day, not per entry: days with a clock change must still come out
// as the local clock read them, a skipped time without a time at all.
TEST(ReadResultLogTimes, ClockChangeDaysReadAsTheLocalClock) {
  // Saved and restored by hand at the end, as the HistoryExport fixture does.
  const QByteArray old = qgetenv("TZ");
  const bool hadTz = qEnvironmentVariableIsSet("TZ");
  qputenv("TZ", "Europe/Berlin");
  tzset();
  // The day before, both clock-change days and the day after. The 02:30 cases fall on the skipped
  // hour in March and the repeated hour in October.
  const char* texts[] = {"2026/03/28(土) 23:00:00", "2026/03/29(日) 01:59:59", "2026/03/29(日) 02:30:00",
                         "2026/03/29(日) 03:00:00", "2026/03/29(日) 23:59:59", "2026/10/25(日) 01:30:00",
                         "2026/10/25(日) 02:30:00", "2026/10/25(日) 03:30:00", "2026/10/26(月) 12:00:00"};
  QByteArray bytes;
  for (const char* t : texts) bytes += bytesOf({kA.url1, kA.url2, QString::fromUtf8(t), kA.kbpsText, kA.mbpsText});
  const LogChunk c = parseResultLog(bytes);
  ASSERT_EQ(c.records.size(), std::size(texts));
  for (size_t i = 0; i < std::size(texts); ++i) {
    const LogRecord& r = c.records[i];
    // The expected value is built independently: the date and time from the fixed positions of the
    // start text, as a local QDateTime.
    const QDateTime local(QDate::fromString(r.started.left(10), u"yyyy/MM/dd"_s),
                          QTime::fromString(r.started.right(8), u"HH:mm:ss"_s));
    // A skipped local time can come out invalid or moved to another time, depending on how Qt
    // resolves it. Either way the reader must give no time.
    if (!local.isValid() || local.time() != QTime::fromString(r.started.right(8), u"HH:mm:ss"_s)) {
      EXPECT_FALSE(r.time.has_value()) << texts[i];
      continue;
    }
    ASSERT_TRUE(r.time.has_value()) << texts[i];
    // The same instant and the same ISO text, so the offset chosen on the repeated hour must also
    // match Qt's own.
    EXPECT_EQ(r.time->toMSecsSinceEpoch(), local.toMSecsSinceEpoch()) << texts[i];
    EXPECT_EQ(isoDateTime(*r.time), isoDateTime(local)) << texts[i];
  }
  // Pins the skipped-hour case directly, whatever the loop's check concluded.
  EXPECT_FALSE(c.records[2].time.has_value());  // 02:30 on the day the clocks went forward
  if (hadTz) qputenv("TZ", old);
  else qunsetenv("TZ");
  tzset();
}

TEST(ReadResultLog, ReadsWhatTheWindowsWriterAppendedAndReportsAMissingFile) {
  QTemporaryDir dir;
  // Two appends through the window's writer, which creates resultlog.txt in the directory.
  ASSERT_TRUE(appendResultLog(dir.path(), kA).written);
  ASSERT_TRUE(appendResultLog(dir.path(), kB).written);
  const QString path = dir.filePath(u"resultlog.txt"_s);
  const LogChunk c = readResultLog(path);
  ASSERT_EQ(c.records.size(), 2u);
  EXPECT_TRUE(c.problems.empty());
  EXPECT_EQ(c.records[0].started, kA.started);
  EXPECT_EQ(c.records[1].url1, kB.url1);

  const QString missing = dir.filePath(u"none.txt"_s);
  try {
    readResultLog(missing);
    ADD_FAILURE() << "no error for a missing file";
  } catch (const PlatformError& e) {
    // The error carries the message format with the missing file's path filled in.
    EXPECT_EQ(e.message(), u"ファイル %1 は開けません"_s.arg(missing));
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The lines `measure --format json` appends (the cron and timer examples write them to a file),
// also mixed with the window's entries: each run's estimate and time are read; a line that is no
// such object, and a run without an estimate (an error, an upload alone), are skipped and
// counted by kind.
TEST(ReadJsonLines, EachRunsEstimateAndTimeAreRead) {
  // A schema 3 line with an estimate and a +09:00 start. Extra keys such as rounds and latency_ms
  // are ignored.
  const QByteArray run = R"({"schema":3,"start":"2026-10-14T15:04:05+09:00","start_text":"2026/10/14(水) 15:04:05",)"
                         R"("url1":"https://h.example/big.bin","url2":"","host":"h.example","rounds":5,)"
                         R"("estimate":{"kbps":81920.5,"mbps":80.001,"bits_per_second":83886592.0},"latency_ms":12.5})";
  // The same kind of line with "estimate":null: a run without an estimate, counted as damage of
  // its own kind.
  const QByteArray failed = R"({"schema":3,"start":"2026-10-14T16:00:00+09:00","start_text":"2026/10/14(水) 16:00:00",)"
                            R"("url1":"https://h.example/big.bin","url2":"","estimate":null})";
  // Line layout: run at 1 (LF), window entry at 2 to 4, failed run at 5, an unfinished JSON object
  // at 6, run again at 7 ending in CR LF.
  const QByteArray bytes = run + "\n" +
                           resultLogBytes({u"http://w.example/a.jpg"_s, u"http://w.example/b.jpg"_s,
                                           u"2026/10/15(木) 09:00:00"_s, u"1024.0"_s, u"1.000"_s}) +
                           failed + "\n{\"schema\":3,\"estimate\":\n" + run + "\r\n";
  // Once in a single feed, and once in 7-byte pieces that split the JSON lines and the UTF-8 start
  // texts.
  for (const qsizetype piece : {bytes.size(), qsizetype(7)}) {
    ResultLogReader reader;
    for (qsizetype at = 0; at < bytes.size(); at += piece)
      reader.feed(QByteArrayView(bytes).sliced(at).first(std::min(piece, bytes.size() - at)));
    reader.finish();
    const LogChunk c = reader.take();
    ASSERT_EQ(c.records.size(), 3u) << piece;
    const LogRecord& r = c.records[0];
    EXPECT_EQ(r.line, 1);
    EXPECT_EQ(r.url1, u"https://h.example/big.bin"_s);
    EXPECT_EQ(r.host(), u"h.example"_s);
    EXPECT_EQ(r.kbps, 81920.5);
    EXPECT_EQ(r.mbps, 80.001);
    EXPECT_EQ(r.kbpsText, u"81920.5"_s);
    EXPECT_EQ(r.mbpsText, u"80.001"_s);
    EXPECT_EQ(r.started, u"2026/10/14(水) 15:04:05"_s);
    ASSERT_TRUE(r.time);
    // 15:04:05 at +09:00 is 06:04:05 UTC: the offset is applied, not dropped.
    EXPECT_EQ(r.time->toMSecsSinceEpoch(), QDateTime(QDate(2026, 10, 14), QTime(6, 4, 5), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_EQ(c.records[1].url1, u"http://w.example/a.jpg"_s);
    EXPECT_EQ(c.records[1].line, 2);
    EXPECT_EQ(c.records[2].line, 7);
    EXPECT_EQ(c.records[2].kbps, 81920.5);
    DamageTally damage;
    for (const LogProblem& p : c.problems) damage.add(p);
    ASSERT_EQ(damage.kinds.size(), 2u) << piece;
    EXPECT_EQ(damage.kinds[0].firstLine, 5);
    EXPECT_EQ(damage.kinds[1].firstLine, 6);
    EXPECT_NE(damage.kinds[0].reason, damage.kinds[1].reason);
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A `measure --format json` line with an upload and every latency (the rows of each transfer left
// out), and one of a run with --no-latency and no upload whose interval could not be had.
const QByteArray kWholeRun =
    R"({"bytes_moved":13517760,"estimate":{"bits_per_second":16317542.4,"kbps":15935.1,"mbps":15.562},)"
    R"("host":"127.0.0.1:18791","interval":{"half_width_percent":0.47,"high_kbps":16010.1,"high_mbps":15.635,)"
    R"("level":0.95,"low_kbps":15860.7,"low_mbps":15.489},"latency":{"idle_ms":0.214,"idle_samples":10,)"
    R"("jitter_ms":0.028,"loaded_download_ms":0.218,"loaded_download_p90_ms":0.27,"loaded_upload_ms":0.177,)"
    R"("loaded_upload_p90_ms":0.217,"probe_lost":0},"latency_ms":0.398,"mode":"two_urls",)"
    R"("outcome":{"result":"accepted"},"rounds":2,"schema":1,"start":"2026-12-13T10:46:03Z",)"
    R"("start_text":"2026/12/13(Sun) 10:46:03","upload":{"estimate":{"bits_per_second":16387993.6,)"
    R"("kbps":16003.9,"mbps":15.629},"interval":{"high_kbps":16297.3,"level":0.95,"low_kbps":15720.8},)"
    R"("method":"PUT","outcome":{"result":"accepted"},"url":"http://127.0.0.1:18791/qv/upload",)"
    R"("warnings":[{"code":"burst","text":"The first 0.4 MiB came at 93.6 Mbit/s."}]},)"
    R"("url1":"http://127.0.0.1:18791/qv/large.jpg","url2":"http://127.0.0.1:18791/qv/small.jpg",)"
    R"("warnings":[{"code":"few_rounds","text":"x"},{"code":"unsteady","text":"y"}]})";
// Every latency null, no interval or upload, an empty warnings list and a "marked" outcome: the
// line has figures, but none of them is set.
const QByteArray kBareRun =
    R"({"estimate":{"kbps":800.0,"mbps":0.781},"interval":null,"latency":{"idle_ms":null,"jitter_ms":null,)"
    R"("loaded_download_ms":null,"loaded_upload_ms":null},"outcome":{"result":"marked","mark":2},"schema":1,)"
    R"("start":"2026-12-13T11:46:03Z","start_text":"2026/12/13(Sun) 11:46:03","url1":"http://h/a","url2":"http://h/b",)"
    R"("warnings":[]})";

// Every figure of the line is kept as written; what a line leaves out or null stays unset, and an
// entry of the window's, or a line of a writer that told none of them, has no figures at all.
TEST(ReadJsonLines, KeepEveryFigureOfTheRun) {
  // A line with only an estimate, no interval, latency, outcome or warnings: its record has no
  // figures at all.
  const QByteArray older = R"({"schema":3,"start":"2026-10-14T15:04:05Z","url1":"https://h/a","url2":"",)"
                           R"("estimate":{"kbps":81920.5,"mbps":80.001}})";
  // LF and CR LF endings mixed in one input, followed by a window entry.
  const QByteArray bytes = kWholeRun + "\n" + kBareRun + "\r\n" + older + "\n" +
                           resultLogBytes({u"http://w.example/a.jpg"_s, u"http://w.example/b.jpg"_s,
                                           u"2026/10/15(木) 09:00:00"_s, u"1024.0"_s, u"1.000"_s});
  const LogChunk c = parseResultLog(bytes);
  ASSERT_TRUE(c.problems.empty());
  ASSERT_EQ(c.records.size(), 4u);
  ASSERT_TRUE(c.records[0].figures);
  const RunFigures& f = *c.records[0].figures;
  using F = RunFigures;
  // Where each written number lands: the interval's bounds, the upload's estimate and interval,
  // and idle, jitter and loaded latencies. The p90 latencies are not among them.
  const std::pair<F::Figure, double> expected[] = {
      {F::DownLowKbps, 15860.7}, {F::DownHighKbps, 16010.1}, {F::UpKbps, 16003.9}, {F::UpMbps, 15.629},
      {F::UpLowKbps, 15720.8},   {F::UpHighKbps, 16297.3},   {F::IdleMs, 0.214},   {F::JitterMs, 0.028},
      {F::LoadedDownMs, 0.218},  {F::LoadedUpMs, 0.177}};
  for (const auto& [which, value] : expected) EXPECT_EQ(f.get(which), value) << which;
  // Top-level warning codes first, then the upload's prefixed with "upload:", all joined by single
  // spaces.
  EXPECT_EQ(f.warnings, u"few_rounds unsteady upload:burst"_s);
  EXPECT_EQ(f.result, u"accepted"_s);
  EXPECT_EQ(c.records[0].kbps, 15935.1);

  ASSERT_TRUE(c.records[1].figures);
  // Nulls leave every figure unset rather than 0, and an empty warnings list gives an empty
  // string.
  for (int i = 0; i < F::kFigures; ++i) EXPECT_FALSE(c.records[1].figures->get(F::Figure(i))) << i;
  EXPECT_EQ(c.records[1].figures->warnings, QString());
  EXPECT_EQ(c.records[1].figures->result, u"marked"_s);
  EXPECT_FALSE(c.records[2].figures);
  EXPECT_FALSE(c.records[3].figures);
}

// The exports carry every figure of a JSON line: the JSON as further keys of the entry's own object
// (null where the line had none), the CSV in columns after the old ones, present only when an entry
// has figures, the text at the line's end. An entry of the window's exports as it always did.
TEST(ReadJsonLines, ExportsCarryEveryFigure) {
  const QByteArray window = resultLogBytes({u"http://w.example/a.jpg"_s, u"http://w.example/b.jpg"_s,
                                            u"2026/10/15(木) 09:00:00"_s, u"1024.0"_s, u"1.000"_s});
  const std::vector<LogRecord> records = parseResultLog(kWholeRun + "\n" + kBareRun + "\n" + window).records;
  ASSERT_EQ(records.size(), 3u);

  const QJsonArray a = QJsonDocument::fromJson(historyJson(records)).array();
  ASSERT_EQ(a.size(), 3);
  const QJsonObject whole = a[0].toObject();
  // QJsonObject::keys is sorted, so the list is alphabetical, not in the writer's order.
  EXPECT_EQ(whole.keys(),
            (QStringList{u"idle_latency_ms"_s, u"interval_high_kbps"_s, u"interval_low_kbps"_s, u"jitter_ms"_s,
                         u"kbps"_s, u"loaded_download_ms"_s, u"loaded_upload_ms"_s, u"mbps"_s, u"result"_s,
                         u"started"_s, u"time"_s, u"upload_interval_high_kbps"_s, u"upload_interval_low_kbps"_s,
                         u"upload_kbps"_s, u"upload_mbps"_s, u"upload_url"_s, u"url1"_s, u"url2"_s, u"warnings"_s}));
  const std::pair<const char16_t*, double> values[] = {{u"idle_latency_ms", 0.214},
                                                       {u"interval_high_kbps", 16010.1},
                                                       {u"interval_low_kbps", 15860.7},
                                                       {u"jitter_ms", 0.028},
                                                       {u"kbps", 15935.1},
                                                       {u"loaded_download_ms", 0.218},
                                                       {u"loaded_upload_ms", 0.177},
                                                       {u"upload_interval_high_kbps", 16297.3},
                                                       {u"upload_interval_low_kbps", 15720.8},
                                                       {u"upload_kbps", 16003.9},
                                                       {u"upload_mbps", 15.629}};
  for (const auto& [key, value] : values)
    EXPECT_EQ(whole[key].toDouble(), value) << QStringView(key).toString().toStdString();
  EXPECT_EQ(whole[u"warnings"].toArray(), (QJsonArray{u"few_rounds"_s, u"unsteady"_s, u"upload:burst"_s}));
  EXPECT_EQ(whole[u"result"].toString(), u"accepted"_s);
  EXPECT_EQ(whole[u"upload_url"].toString(), u"http://127.0.0.1:18791/qv/upload"_s);
  const QJsonObject bare = a[1].toObject();
  EXPECT_TRUE(bare[u"upload_url"].isNull());
  for (const auto& [key, value] : values) {
    // The bare run does have a download estimate, so kbps is the one key not expected to be null.
    if (QStringView(key) == u"kbps") continue;
    EXPECT_TRUE(bare[key].isNull()) << QStringView(key).toString().toStdString();
  }
  EXPECT_EQ(bare[u"warnings"].toArray(), QJsonArray());
  // A window entry keeps only the six original keys, even when other entries carry figures.
  EXPECT_EQ(a[2].toObject().keys(), (QStringList{u"kbps"_s, u"mbps"_s, u"started"_s, u"time"_s, u"url1"_s, u"url2"_s}));

  // Splitting on LF leaves each row's CR and an empty last piece: header, 3 rows and that piece
  // make 5.
  const QList<QByteArray> csv = historyCsv(records).split('\n');
  ASSERT_EQ(csv.size(), 5);
  EXPECT_EQ(csv[0],
            "url1,url2,started,kbps,mbps,time,interval_low_kbps,interval_high_kbps,upload_kbps,upload_mbps,"
            "upload_interval_low_kbps,upload_interval_high_kbps,idle_latency_ms,jitter_ms,"
            "loaded_download_ms,loaded_upload_ms,warnings,result,upload_url\r");
  EXPECT_TRUE(
      csv[1].endsWith(",2026-12-13T10:46:03Z,15860.7,16010.1,16003.9,15.629,15720.8,16297.3,0.214,0.028,"
                      "0.218,0.177,few_rounds unsteady upload:burst,accepted,http://127.0.0.1:18791/qv/upload\r"))
      << csv[1].constData();
  // Eleven empty figure columns for the nulls, then "marked" and an empty upload URL.
  EXPECT_TRUE(csv[2].endsWith(",2026-12-13T11:46:03Z,,,,,,,,,,,,marked,\r")) << csv[2].constData();
  ASSERT_TRUE(records[2].time);
  // A window entry in a file that has figures gets all 13 extra columns left empty.
  EXPECT_TRUE(csv[3].endsWith(",1024.0,1.000," + isoDateTime(*records[2].time).toUtf8() + ",,,,,,,,,,,,,\r"))
      << csv[3].constData();
  // Without a figure in the log, the CSV is the one it always was.
  EXPECT_EQ(historyCsv({records[2]}), historyCsvHeader() + historyCsvRows({records[2]}));
  EXPECT_TRUE(historyCsv({records[2]}).startsWith("url1,url2,started,kbps,mbps,time\r\n"));

  const QList<QByteArray> text = historyText(records).split('\n');
  EXPECT_TRUE(
      text[0].endsWith("http://127.0.0.1:18791/qv/small.jpg [15860.7-16010.1 kbps]  up 16003.9 kbps  "
                       "15.629 Mbps [15720.8-16297.3 kbps]  http://127.0.0.1:18791/qv/upload  idle 0.214 ms  jitter "
                       "0.028 ms  loaded down "
                       "0.218 ms  loaded up 0.177 ms  accepted  warnings: few_rounds unsteady upload:burst"))
      << text[0].constData();
  // With no figures set, only the outcome is added after URL 2.
  EXPECT_TRUE(text[1].endsWith("http://h/b  marked")) << text[1].constData();
  EXPECT_TRUE(text[2].endsWith("http://w.example/b.jpg")) << text[2].constData();
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// What a JSON line without a download estimate is: a run with no download figure when it has the
// upload's, damage when it has neither.
struct NoDownloadRow {
  // The printed case name.
  const char* name;
  QByteArray line;
  // A line that gives neither estimate.
  bool run;       // false: damage, counted as a run without an estimate
  QString host;   // of the run
  double upKbps;  // the upload's estimate
  bool hasDownload;
};
void PrintTo(const NoDownloadRow& r, std::ostream* os) { *os << r.name; }

class ReadJsonLinesWithoutDownload : public ::testing::TestWithParam<NoDownloadRow> {};

TEST_P(ReadJsonLinesWithoutDownload, AnUploadAloneIsARunAndAnErrorIsDamage) {
  const NoDownloadRow& row = GetParam();
  // Between two of the window's entries: the reader goes on either way.
  const QByteArray window = resultLogBytes(kA);
  // Window entry at 1, the JSON line at 4, window entry again at 5, since the window entry is
  // three lines.
  const LogChunk c = parseResultLog(window + row.line + "\r\n" + window);
  const std::vector<int> expectedLines = row.run ? std::vector<int>{1, 4, 5} : std::vector<int>{1, 5};
  EXPECT_EQ(recordLines(c), expectedLines);
  if (!row.run) {
    ASSERT_EQ(c.problems.size(), 1u);
    EXPECT_EQ(c.problems[0].line, 4);
    // Damage of this kind carries the no-estimate reason, not the text for an unreadable line.
    EXPECT_EQ(c.problems[0].reason, Text(TextCode::LogNoEstimate));
    return;
  }
  EXPECT_TRUE(c.problems.empty());
  const LogRecord& r = c.records[1];
  EXPECT_EQ(r.host(), row.host);
  EXPECT_EQ(r.hasDownload(), row.hasDownload);
  ASSERT_TRUE(r.figures);
  EXPECT_EQ(r.figures->get(RunFigures::UpKbps), row.upKbps);
  if (!row.hasDownload) {
    // Absent, not 0: no number, no text.
    EXPECT_TRUE(std::isnan(r.kbps));
    EXPECT_TRUE(std::isnan(r.mbps));
    EXPECT_TRUE(r.kbpsText.isEmpty());
    EXPECT_TRUE(r.mbpsText.isEmpty());
  }
  ASSERT_TRUE(r.time);
  EXPECT_TRUE(r.time->isValid());
}

// Download estimate null, but with an upload estimate and a latency: still a run, its host taken
// from URL 1.
const QByteArray kUploadAfterFailedDownload =
    R"({"estimate":null,"latency":{"idle_ms":3.5},"outcome":{"result":"error"},"schema":1,)"
    R"("start":"2026-12-13T16:00:00Z","start_text":"2026/12/13(Sun) 16:00:00","upload":{"estimate":{"kbps":2048.0,)"
    R"("mbps":2.0},"url":"http://up.example/qv/upload"},"url1":"http://d.example/a.jpg","url2":"http://d.example/b.jpg"})";
// An upload kbps with a null mbps is not enough to count as a run.
const QByteArray kUploadWithoutMbps =
    R"({"estimate":null,"schema":1,"start":"2026-12-13T16:00:00Z","upload":{"estimate":{"kbps":2048.0,"mbps":null},)"
    R"("url":"http://up.example/qv/upload"},"url1":"","url2":""})";

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadJsonLinesWithoutDownload,
    ::testing::Values(
        NoDownloadRow{"UploadAlone", qvtest::kMeasuredUploadAlone, true, u"127.0.0.1:18799"_s, 16012.3, false},
        NoDownloadRow{"DownloadAndUpload", qvtest::kMeasuredBoth, true, u"127.0.0.1:18799"_s, 15942.3, true},
        // The run's host stays URL 1's: the upload went elsewhere.
        NoDownloadRow{"UploadAfterAFailedDownload", kUploadAfterFailedDownload, true, u"d.example"_s, 2048.0, false},
        NoDownloadRow{"ErrorWithoutAnyEstimate", qvtest::kMeasuredError, false, {}, 0, false},
        NoDownloadRow{"UploadEstimateWithoutMbps", kUploadWithoutMbps, false, {}, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A log of both kinds exported: an upload alone's download is empty in CSV, null in JSON and "-"
// in text, its upload and latencies where every run has them; the other entries as they always were.
TEST(ReadJsonLines, AnUploadAloneExportsWithoutADownload) {
  const QByteArray window = resultLogBytes(kA);
  const std::vector<LogRecord> records =
      parseResultLog(window + qvtest::kMeasuredUploadAlone + "\n" + qvtest::kMeasuredBoth + "\n").records;
  ASSERT_EQ(records.size(), 3u);

  const QList<QByteArray> csv = historyCsv(records).split('\n');
  ASSERT_EQ(csv.size(), 5);
  ASSERT_TRUE(records[0].time);
  // The window entry gains 13 empty figure columns because other entries have figures.
  EXPECT_EQ(csv[1], "http://a.example/big.jpg,http://a.example/s.jpg,2026/10/14(水) 15:04:05,1234.5,1.206," +
                        isoDateTime(*records[0].time).toUtf8() + ",,,,,,,,,,,,,\r");
  // Its host is the upload URL's, in the last column.
  EXPECT_EQ(csv[2],
            ",,2026/12/13(Sun) 15:55:28,,,2026-12-13T15:55:28Z,,,16012.3,15.637,16006.0,16018.6,0.204,0.027,,0.203,"
            "upload:burst,accepted,http://127.0.0.1:18799/qv/upload\r");
  // Only the start is checked: the old columns, then the interval bounds.
  EXPECT_TRUE(
      csv[3].startsWith("http://127.0.0.1:18799/qv/large.jpg,http://127.0.0.1:18799/qv/small.jpg,"
                        "2026/12/13(日) 15:56:07,15898.7,15.526,2026-12-13T15:56:07Z,15866.8,15930.7,"))
      << csv[3].constData();

  const QJsonArray a = QJsonDocument::fromJson(historyJson(records)).array();
  ASSERT_EQ(a.size(), 3);
  const QJsonObject alone = a[1].toObject();
  // The upload-alone's download exports as null, not 0.
  EXPECT_TRUE(alone[u"kbps"].isNull());
  EXPECT_TRUE(alone[u"mbps"].isNull());
  EXPECT_EQ(alone[u"upload_kbps"].toDouble(), 16012.3);
  EXPECT_EQ(alone[u"idle_latency_ms"].toDouble(), 0.204);
  // URL 1 is empty in the line and stays an empty string rather than becoming null.
  EXPECT_EQ(alone[u"url1"].toString(), QString());
  EXPECT_EQ(alone[u"upload_url"].toString(), u"http://127.0.0.1:18799/qv/upload"_s);
  EXPECT_EQ(a[2][u"kbps"].toDouble(), 15898.7);

  const QList<QByteArray> text = historyText(records).split('\n');
  // Missing download figures are written as "-" before their units.
  EXPECT_TRUE(text[1].startsWith("2026/12/13(Sun) 15:55:28  - kbps  - Mbps      up 16012.3 kbps  15.637 Mbps"))
      << text[1].constData();
  // Without its trailing newline, the window entry's line matches its export on its own, so other
  // entries' figures leave it unchanged.
  EXPECT_EQ(text[0], historyText({records[0]}).chopped(1));
}

}  // namespace
}  // namespace qv
