// quorvel-cli history over a log as it may be found: good entries, a damaged one, a cut-off end.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <algorithm>

#include <gtest/gtest.h>

#include "measure/resultlog.h"
#include "platform/sjis.h"
#include "tests/cli/cli_process.h"
#include "tests/support/measured_lines.h"
#include "tests/support/workdir.h"

namespace {

using qvtest::runCli;

TEST(CliHistory, PrintsWhatCanBeReadAndReportsTheRest) {
  qvtest::WorkDir dir;
  QFile log(dir.file(QStringLiteral("resultlog.txt")));
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  log.write(qv::sjis::encode(
      QStringLiteral("URL1:,http://h/a.jpg,URL2:,http://h/b.jpg\r\n2003/08/14(木) 15:04:05,7812.5kbps,7.629Mbps\r\n\r\n"
                     "URL1:,http://h/a.jpg\r\n2003/08/15(金) 09:00:00,1.0kbps,0.001Mbps\r\n\r\n"
                     "URL1:,http://h/c.jpg,URL2:,http://h/d.jpg\r\nsometime,8000.0kbps,7.813Mbps\r\n\r\n"
                     "URL1:,http://h/a.jpg,URL2:,http://h/b.jpg\r\n2003/08")));
  log.close();

  // The default file is resultlog.txt in the working directory.
  const auto csv = runCli({QStringLiteral("history"), QStringLiteral("--format"), QStringLiteral("csv")});
  EXPECT_EQ(csv.exitCode, 0);
  EXPECT_EQ(csv.out,
            "url1,url2,started,kbps,mbps,time\r\n"
            "http://h/a.jpg,http://h/b.jpg,2003/08/14(\xE6\x9C\xA8) 15:04:05,7812.5,7.629," +
                QDateTime(QDate(2003, 8, 14), QTime(15, 4, 5))
                    .toOffsetFromUtc(QDateTime(QDate(2003, 8, 14), QTime(15, 4, 5)).offsetFromUtc())
                    .toString(Qt::ISODate)
                    .toUtf8() +
                "\r\n"
                "http://h/c.jpg,http://h/d.jpg,sometime,8000.0,7.813,\r\n");
  // Each damaged stretch once, with its line.
  const QStringList problems = csv.errText().split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(problems.size(), 2) << csv.err.constData();
  EXPECT_TRUE(problems[0].startsWith(u"resultlog.txt:4: ")) << problems[0].toStdString();
  EXPECT_TRUE(problems[1].startsWith(u"resultlog.txt:10: ")) << problems[1].toStdString();

  const auto missing = runCli({QStringLiteral("history"), dir.file(QStringLiteral("none.txt"))});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(missing.errText().contains(u"none.txt")) << missing.err.constData();
}

// Damage of one kind over and over (20 MB of bare entry tags) is told once, with its count and
// its last line; another kind after it gets its own line, and the good entries still come out.
TEST(CliHistory, EachKindOfDamageIsToldOnceWithItsCount) {
  constexpr int kLines = 20 * 1024 * 1024 / 8;
  qvtest::WorkDir dir;
  QFile log(dir.file(QStringLiteral("resultlog.txt")));
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  const QByteArray tag("URL1:,\r\n");
  for (int i = 0; i < kLines; i += 4096) log.write(tag.repeated(std::min(4096, kLines - i)));
  const qv::ResultLogEntry good{QStringLiteral("http://h/a.jpg"), QStringLiteral("http://h/b.jpg"),
                                QStringLiteral("2026/10/16(金) 10:00:00"), QStringLiteral("900.0"),
                                QStringLiteral("0.879")};
  log.write(qv::resultLogBytes(good) + "garbage\r\n" + qv::resultLogBytes(good) + "garbage\r\n\r\n" +
            qv::resultLogBytes(good));
  log.close();

  const auto out = runCli({QStringLiteral("history"), QStringLiteral("--format"), QStringLiteral("csv")});
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(out.out.count('\n'), 4) << out.out.left(400).constData();
  const QStringList problems = out.errText().split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(problems.size(), 2) << out.err.left(2000).constData();
  EXPECT_EQ(problems[0],
            QStringLiteral("resultlog.txt:1: \",URL2:,\" is missing (%1 times, the last at line %1)").arg(kLines));
  EXPECT_EQ(problems[1],
            QStringLiteral("resultlog.txt:%1: the entry does not start with \"URL1:,\" (2 times, the last at "
                           "line %2)")
                .arg(kLines + 4)
                .arg(kLines + 8));
}

// A file of the lines `measure --format json` appends (the cron example's), read by the real
// program: each run's estimate as an entry, a run without one counted on stderr.
TEST(CliHistory, ReadsTheJsonLinesMeasureAppends) {
  qvtest::WorkDir dir;
  QFile log(dir.file(QStringLiteral("runs.jsonl")));
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  log.write(R"({"schema":3,"start":"2026-10-14T15:04:05Z","start_text":"2026/10/14(Wed) 15:04:05",)"
            R"("url1":"https://h.example/big.bin","url2":"","estimate":{"kbps":81920.5,"mbps":80.001}})"
            "\n"
            R"({"schema":3,"start":"2026-10-14T16:04:05Z","start_text":"2026/10/14(Wed) 16:04:05",)"
            R"("url1":"https://h.example/big.bin","url2":"","estimate":null})"
            "\n");
  log.close();
  const auto out = runCli(
      {QStringLiteral("history"), QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("runs.jsonl")});
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(out.out,
            "url1,url2,started,kbps,mbps,time\r\n"
            "https://h.example/big.bin,,2026/10/14(Wed) 15:04:05,81920.5,80.001,2026-10-14T15:04:05Z\r\n");
  const QStringList problems = out.errText().split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(problems.size(), 1) << out.err.constData();
  EXPECT_TRUE(problems[0].startsWith(u"runs.jsonl:2: ")) << problems[0].toStdString();
}

// The figures beside the estimate, read by the real program: a CSV has their columns from its
// header on, though the first entry has none, and the JSON carries them in the entry's object.
TEST(CliHistory, ExportsTheFiguresOfJsonLines) {
  qvtest::WorkDir dir;
  QFile log(dir.file(QStringLiteral("runs.jsonl")));
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  log.write(R"({"schema":1,"start":"2026-10-14T15:04:05Z","start_text":"2026/10/14(Wed) 15:04:05",)"
            R"("url1":"https://h.example/big.bin","url2":"","estimate":{"kbps":81920.5,"mbps":80.001}})"
            "\n"
            R"({"schema":1,"start":"2026-10-14T16:04:05Z","start_text":"2026/10/14(Wed) 16:04:05",)"
            R"("url1":"https://h.example/big.bin","url2":"","estimate":{"kbps":800.0,"mbps":0.781},)"
            R"("interval":{"low_kbps":790.5,"high_kbps":810.0},"upload":{"estimate":{"kbps":200.0,"mbps":0.195}},)"
            R"("latency":{"idle_ms":12.5,"jitter_ms":null,"loaded_download_ms":80.125,"loaded_upload_ms":null},)"
            R"("warnings":[{"code":"few_rounds","text":"x"}],"outcome":{"result":"accepted"}})"
            "\n");
  log.close();
  const auto csv = runCli(
      {QStringLiteral("history"), QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("runs.jsonl")});
  EXPECT_EQ(csv.exitCode, 0);
  EXPECT_EQ(csv.out,
            "url1,url2,started,kbps,mbps,time,interval_low_kbps,interval_high_kbps,upload_kbps,upload_mbps,"
            "upload_interval_low_kbps,upload_interval_high_kbps,idle_latency_ms,jitter_ms,loaded_download_ms,"
            "loaded_upload_ms,warnings,result,upload_url\r\n"
            "https://h.example/big.bin,,2026/10/14(Wed) 15:04:05,81920.5,80.001,2026-10-14T15:04:05Z,,,,,,,,,,,,,\r\n"
            "https://h.example/big.bin,,2026/10/14(Wed) 16:04:05,800.0,0.781,2026-10-14T16:04:05Z,790.5,810.0,"
            "200.0,0.195,,,12.500,,80.125,,few_rounds,accepted,\r\n");
  EXPECT_TRUE(csv.err.isEmpty()) << csv.err.constData();
  const auto json = runCli(
      {QStringLiteral("history"), QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("runs.jsonl")});
  const QJsonArray a = QJsonDocument::fromJson(json.out).array();
  ASSERT_EQ(a.size(), 2) << json.out.constData();
  EXPECT_FALSE(a[0].toObject().contains(QStringLiteral("upload_kbps")));
  EXPECT_EQ(a[1][QStringLiteral("upload_kbps")].toDouble(), 200.0);
  EXPECT_EQ(a[1][QStringLiteral("loaded_download_ms")].toDouble(), 80.125);
  EXPECT_TRUE(a[1][QStringLiteral("jitter_ms")].isNull());
}

// What measure wrote, read by the real program: an upload alone is a run whose download columns
// are empty, an error is damage told on stderr, a run of both and the window's entry as ever.
TEST(CliHistory, AnUploadAloneIsARunWithoutADownload) {
  qvtest::WorkDir dir;
  QFile log(dir.file(QStringLiteral("runs.jsonl")));
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  log.write(qv::resultLogBytes({QStringLiteral("http://w.example/a.jpg"), QStringLiteral("http://w.example/b.jpg"),
                                QStringLiteral("2026/12/12(土) 09:00:00"), QStringLiteral("1024.0"),
                                QStringLiteral("1.000")}));
  log.write(QByteArray(qvtest::kMeasuredUploadAlone) + "\n" + qvtest::kMeasuredError + "\n" + qvtest::kMeasuredBoth +
            "\n");
  log.close();
  const auto csv = runCli(
      {QStringLiteral("history"), QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("runs.jsonl")});
  EXPECT_EQ(csv.exitCode, 0);
  const QList<QByteArray> rows = csv.out.split('\n');
  ASSERT_EQ(rows.size(), 5) << csv.out.constData();
  EXPECT_TRUE(rows[1].startsWith("http://w.example/a.jpg,http://w.example/b.jpg,2026/12/12(土) 09:00:00,1024.0,1.000,"))
      << rows[1].constData();
  EXPECT_EQ(rows[2],
            ",,2026/12/13(Sun) 15:55:28,,,2026-12-13T15:55:28Z,,,16012.3,15.637,16006.0,16018.6,0.204,0.027,,0.203,"
            "upload:burst,accepted,http://127.0.0.1:18799/qv/upload\r");
  EXPECT_TRUE(
      rows[3].startsWith("http://127.0.0.1:18799/qv/large.jpg,http://127.0.0.1:18799/qv/small.jpg,"
                         "2026/12/13(日) 15:56:07,15898.7,15.526,2026-12-13T15:56:07Z,15866.8,15930.7,15942.3,"))
      << rows[3].constData();
  const QStringList problems = csv.errText().split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(problems.size(), 1) << csv.err.constData();
  EXPECT_TRUE(problems[0].startsWith(QStringLiteral("runs.jsonl:5: "))) << problems[0].toStdString();
}

// A log on standard input, a pipe, as `... | quorvel-cli history --format csv /dev/stdin` gives it:
// every format prints what the same log read from its file does. CSV looks the log through for
// figures before it prints; that read must not empty the pipe (it printed its header alone).
TEST(CliHistory, APipeGivesWhatItsFileGives) {
  qvtest::WorkDir dir;
  const QByteArray window = qv::resultLogBytes(
      {QStringLiteral("http://w.example/a.jpg"), QStringLiteral("http://w.example/b.jpg"),
       QStringLiteral("2026/12/12(土) 09:00:00"), QStringLiteral("1024.0"), QStringLiteral("1.000")});
  const QByteArray mixed = window + qvtest::kMeasuredBoth + "\n" + window;
  for (const QByteArray& bytes : {window, mixed}) {
    QFile log(dir.file(QStringLiteral("runs.log")));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
    log.write(bytes);
    log.close();
    for (const char* format : {"csv", "json", "text"}) {
      SCOPED_TRACE(format);
      const QStringList args{QStringLiteral("history"), QStringLiteral("--format"), QString::fromLatin1(format)};
      const auto fromFile = runCli(args + QStringList{QStringLiteral("runs.log")});
      const auto fromPipe = runCli(args + QStringList{QStringLiteral("/dev/stdin")}, [&](QProcess& p) {
        p.write(bytes);
        p.closeWriteChannel();
      });
      EXPECT_EQ(fromPipe.exitCode, 0) << fromPipe.err.constData();
      EXPECT_TRUE(fromPipe.err.isEmpty()) << fromPipe.err.constData();
      EXPECT_EQ(fromPipe.out, fromFile.out);
      EXPECT_TRUE(fromFile.out.contains("http://w.example/a.jpg")) << fromFile.out.constData();
    }
    const auto csv = runCli(
        {QStringLiteral("history"), QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("runs.log")});
    EXPECT_EQ(csv.out.contains(",loaded_upload_ms,"), bytes == mixed) << csv.out.constData();
  }
  // Nowhere to keep the copy (the temporary folder is a file): said, and no CSV that looks whole.
  const auto nowhere = runCli(
      {QStringLiteral("history"), QStringLiteral("--format"), QStringLiteral("csv"), QStringLiteral("/dev/stdin")},
      [&](QProcess& p) {
        p.write(window);
        p.closeWriteChannel();
      },
      [&](QProcess& p) {
        QProcessEnvironment env = p.processEnvironment();
        env.insert(QStringLiteral("TMPDIR"), dir.file(QStringLiteral("runs.log")));
        p.setProcessEnvironment(env);
      });
  EXPECT_EQ(nowhere.exitCode, 1);
  EXPECT_TRUE(nowhere.out.isEmpty()) << nowhere.out.constData();
  EXPECT_TRUE(nowhere.errText().startsWith(QStringLiteral("quorvel-cli: cannot write ") +
                                           dir.file(QStringLiteral("runs.log/"))))
      << nowhere.err.constData();
}

// A run's append cut short, then the next run's append after it, read by the real program: the
// next entry comes out whole and the cut one is reported on stderr with its line.
struct CutRow {
  const char* name;
  qsizetype cut;  // bytes of the cut entry that reached the file
};
void PrintTo(const CutRow& r, std::ostream* os) { *os << r.name; }

class CliHistoryCut : public ::testing::TestWithParam<CutRow> {};

TEST_P(CliHistoryCut, NextEntryWholeAndTheCutOneReported) {
  const qv::ResultLogEntry cut{QStringLiteral("http://b.example/big.jpg"), QStringLiteral("http://b.example/s.jpg"),
                               QStringLiteral("2026/10/15(木) 09:00:01"), QStringLiteral("800.0"),
                               QStringLiteral("0.781")};
  const qv::ResultLogEntry next{QStringLiteral("http://c.example/big.jpg"), QStringLiteral("http://c.example/s.jpg"),
                                QStringLiteral("2026/10/16(金) 10:00:00"), QStringLiteral("900.0"),
                                QStringLiteral("0.879")};
  qvtest::WorkDir dir;
  QFile log(dir.file(QStringLiteral("resultlog.txt")));
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  log.write(qv::resultLogBytes(cut).first(GetParam().cut) + qv::resultLogBytes(next));
  log.close();

  const auto csv = runCli({QStringLiteral("history"), QStringLiteral("--format"), QStringLiteral("csv")});
  EXPECT_EQ(csv.exitCode, 0);
  const QList<QByteArray> rows = csv.out.split('\n');
  ASSERT_EQ(rows.size(), 3) << csv.out.constData();
  EXPECT_TRUE(
      rows[1].startsWith("http://c.example/big.jpg,http://c.example/s.jpg,2026/10/16(\xE9\x87\x91) 10:00:00,900.0,"
                         "0.879,"))
      << rows[1].constData();
  const QStringList problems = csv.errText().split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(problems.size(), 1) << csv.err.constData();
  EXPECT_TRUE(problems[0].startsWith(u"resultlog.txt:1: ")) << problems[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, CliHistoryCut,
                         ::testing::Values(CutRow{"InTheFirstUrl", 26}, CutRow{"BeforeTheLineEnd", 59},
                                           CutRow{"BetweenCrAndLf", 60}, CutRow{"InsideTheWeekdayCharacter", 73},
                                           CutRow{"BeforeTheBlankLine", 106}, CutRow{"InTheBlankLine", 107}),
                         [](const auto& info) { return std::string(info.param.name); });

// The exact bytes of each format, entry by entry, for entries that need quoting or escaping, a
// comma decimal point, a speed text that is not a plain decimal, and no readable time. The log is
// repeated so that it spans the reader's blocks: a piece written per block must join seamlessly.
struct Pinned {
  qv::ResultLogEntry entry;
  const char* text;
  const char* csv;
  const char* json;
};

const Pinned kPinned[] = {
    {{QStringLiteral("http://a.example/big.jpg"), QStringLiteral("http://a.example/s.jpg"),
      QStringLiteral("2026/10/14(水) 15:04:05"), QStringLiteral("1234.5"), QStringLiteral("1.206")},
     "2026/10/14(水) 15:04:05  1234.5 kbps  1.206 Mbps  http://a.example/big.jpg  http://a.example/s.jpg\n",
     "http://a.example/big.jpg,http://a.example/s.jpg,2026/10/14(水) "
     "15:04:05,1234.5,1.206,2026-10-14T15:04:05+09:00\r\n",
     "    {\n        \"kbps\": 1234.5,\n        \"mbps\": 1.206,\n        \"started\": \"2026/10/14(水) 15:04:05\",\n"
     "        \"time\": \"2026-10-14T15:04:05+09:00\",\n        \"url1\": \"http://a.example/big.jpg\",\n"
     "        \"url2\": \"http://a.example/s.jpg\"\n    }"},
    {{QStringLiteral("http://b.example/a,URL2:,b.jpg"), QStringLiteral("http://b.example/\"q\"\\x.jpg"),
      QStringLiteral("2026/10/15(木) 09:00:01"), QStringLiteral("800,0"), QStringLiteral("0,781")},
     "2026/10/15(木) 09:00:01  800,0 kbps  0,781 Mbps  http://b.example/a,URL2:,b.jpg  http://b.example/\"q\"\\x.jpg\n",
     "\"http://b.example/a,URL2:,b.jpg\",\"http://b.example/\"\"q\"\"\\x.jpg\",2026/10/15(木) 09:00:01,800.0,0.781,"
     "2026-10-15T09:00:01+09:00\r\n",
     "    {\n        \"kbps\": 800.0,\n        \"mbps\": 0.781,\n        \"started\": \"2026/10/15(木) 09:00:01\",\n"
     "        \"time\": \"2026-10-15T09:00:01+09:00\",\n        \"url1\": \"http://b.example/a,URL2:,b.jpg\",\n"
     "        \"url2\": \"http://b.example/\\\"q\\\"\\\\x.jpg\"\n    }"},
    {{QStringLiteral("http://c.example/測定\tx\x01.jpg"), QString(), QStringLiteral("?"), QStringLiteral("1.5e3"),
      QStringLiteral(" 0.50 ")},
     "?  1.5e3 kbps   0.50  Mbps  http://c.example/測定\tx\x01.jpg  \n",
     "http://c.example/測定\tx\x01.jpg,,?,1500,0.50,\r\n",
     "    {\n        \"kbps\": 1500,\n        \"mbps\": 0.50,\n        \"started\": \"?\",\n        \"time\": null,\n"
     "        \"url1\": \"http://c.example/測定\\tx\\u0001.jpg\",\n        \"url2\": \"\"\n    }"},
    {{QStringLiteral("http://d.example/\x7f.jpg"), QStringLiteral("http://d.example/s.jpg"),
      QStringLiteral("2026/01/01(木) 00:00:00"), QStringLiteral("0.5"), QStringLiteral("12")},
     "2026/01/01(木) 00:00:00  0.5 kbps  12 Mbps  http://d.example/\x7f.jpg  http://d.example/s.jpg\n",
     "http://d.example/\x7f.jpg,http://d.example/s.jpg,2026/01/01(木) 00:00:00,0.5,12,2026-01-01T00:00:00+09:00\r\n",
     "    {\n        \"kbps\": 0.5,\n        \"mbps\": 12,\n        \"started\": \"2026/01/01(木) 00:00:00\",\n"
     "        \"time\": \"2026-01-01T00:00:00+09:00\",\n        \"url1\": \"http://d.example/\x7f.jpg\",\n"
     "        \"url2\": \"http://d.example/s.jpg\"\n    }"},
};

// The times written depend on the zone the program runs in.
qvtest::CliResult runCliInZone(const char* zone, const QStringList& args) {
  return runCli(args, {}, [zone](QProcess& p) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
    p.setProcessEnvironment(env);
  });
}

struct PinnedRow {
  const char* format;
  int copies;
};
void PrintTo(const PinnedRow& r, std::ostream* os) { *os << r.format << '_' << r.copies; }

class CliHistoryPinned : public ::testing::TestWithParam<PinnedRow> {};

TEST_P(CliHistoryPinned, PrintsExactlyTheseBytes) {
  const QByteArray format = GetParam().format;
  QByteArray log, expected;
  QByteArrayList items;
  for (int i = 0; i < GetParam().copies; ++i) {
    for (const Pinned& p : kPinned) {
      log += qv::resultLogBytes(p.entry);
      expected += format == "text" ? p.text : p.csv;
      items << p.json;
    }
  }
  if (format == "csv") expected.prepend("url1,url2,started,kbps,mbps,time\r\n");
  if (format == "json") expected = items.isEmpty() ? "[\n]\n" : "[\n" + items.join(",\n") + "\n]\n";
  qvtest::WorkDir dir;
  QFile file(dir.file(QStringLiteral("log.txt")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(log);
  file.close();

  // Tokyo has no daylight saving: the offsets are fixed.
  const auto out = runCliInZone("Asia/Tokyo", {QStringLiteral("history"), QStringLiteral("--format"),
                                               QString::fromLatin1(format), file.fileName()});
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(out.err, QByteArray());
  EXPECT_EQ(out.out.size(), expected.size());
  EXPECT_TRUE(out.out == expected)
      << "first difference at byte "
      << std::mismatch(out.out.begin(), out.out.end(), expected.begin(), expected.end()).first - out.out.begin();
}

INSTANTIATE_TEST_SUITE_P(Rows, CliHistoryPinned,
                         ::testing::Values(PinnedRow{"text", 0}, PinnedRow{"text", 1}, PinnedRow{"text", 300},
                                           PinnedRow{"csv", 0}, PinnedRow{"csv", 1}, PinnedRow{"csv", 300},
                                           PinnedRow{"json", 0}, PinnedRow{"json", 1}, PinnedRow{"json", 300}),
                         [](const auto& info) { return info.param.format + std::to_string(info.param.copies); });

// At offset zero the time ends in Z, as Qt writes it.
TEST(CliHistory, UtcTimesEndInZ) {
  qvtest::WorkDir dir;
  QFile file(dir.file(QStringLiteral("log.txt")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(qv::resultLogBytes(kPinned[0].entry));
  file.close();
  const auto out = runCliInZone(
      "UTC", {QStringLiteral("history"), QStringLiteral("--format"), QStringLiteral("csv"), file.fileName()});
  EXPECT_TRUE(out.out.endsWith(",1234.5,1.206,2026-10-14T15:04:05Z\r\n")) << out.out.constData();
}

// With no FILE, history reads resultlog.txt in the working directory, else run/resultlog.txt (where
// the run script's window writes), else the log the package's hourly timer writes under the state
// folder (~/.local/state, or XDG_STATE_HOME); with none it names every place and fails.
struct DefaultRow {
  const char* name;
  bool here;
  bool run;
  bool timer;
  bool xdg;           // XDG_STATE_HOME set: the timer's log is under it, not under ~/.local/state
  const char* shows;  // the host of the entry printed; nullptr: none found
};
void PrintTo(const DefaultRow& r, std::ostream* os) { *os << r.name; }

class CliHistoryDefault : public ::testing::TestWithParam<DefaultRow> {};

TEST_P(CliHistoryDefault, LooksInTheWorkingDirectoryThenRunThenTheTimersLog) {
  const DefaultRow& row = GetParam();
  qvtest::WorkDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("run")));
  const QString home = dir.file(QStringLiteral("home"));
  const QString state = row.xdg ? dir.file(QStringLiteral("state")) : home + QStringLiteral("/.local/state");
  ASSERT_TRUE(QDir().mkpath(state + QStringLiteral("/quorvel")));
  const auto entry = [](const QString& host) {
    return qv::ResultLogEntry{QStringLiteral("http://%1/a.jpg").arg(host), QStringLiteral("http://%1/b.jpg").arg(host),
                              QStringLiteral("2026/10/14(水) 15:04:05"), QStringLiteral("800.0"),
                              QStringLiteral("0.781")};
  };
  if (row.here) {
    ASSERT_TRUE(qv::appendResultLog(dir.path(), entry(QStringLiteral("here.example"))).written);
  }
  if (row.run) {
    ASSERT_TRUE(qv::appendResultLog(dir.file(QStringLiteral("run")), entry(QStringLiteral("run.example"))).written);
  }
  if (row.timer) {
    ASSERT_TRUE(
        qv::appendResultLog(state + QStringLiteral("/quorvel"), entry(QStringLiteral("timer.example"))).written);
  }

  const auto out = runCli({QStringLiteral("history")}, {}, [&](QProcess& p) {
    QProcessEnvironment env = p.processEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    if (row.xdg) {
      env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    } else {
      env.remove(QStringLiteral("XDG_STATE_HOME"));
    }
    p.setProcessEnvironment(env);
  });
  if (row.shows) {
    EXPECT_EQ(out.exitCode, 0) << out.err.constData();
    EXPECT_TRUE(out.out.contains(QByteArray("  http://") + row.shows + "/a.jpg  ")) << out.out.constData();
    EXPECT_EQ(out.out.count('\n'), 1);
  } else {
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_EQ(out.out, QByteArray());
    // The places in full: the working directory as the program sees it.
    EXPECT_EQ(out.errText(), QStringLiteral("quorvel-cli: no result log found; looked for %1/resultlog.txt, "
                                            "%1/run/resultlog.txt and %2/quorvel/resultlog.txt\n")
                                 .arg(QDir::currentPath(), state));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CliHistoryDefault,
                         ::testing::Values(DefaultRow{"Neither", false, false, false, false, nullptr},
                                           DefaultRow{"NeitherWithXdgStateHome", false, false, false, true, nullptr},
                                           DefaultRow{"OnlyHere", true, false, false, false, "here.example"},
                                           DefaultRow{"OnlyRun", false, true, false, false, "run.example"},
                                           DefaultRow{"BothReadsHere", true, true, true, false, "here.example"},
                                           DefaultRow{"OnlyTheTimers", false, false, true, false, "timer.example"},
                                           DefaultRow{"TheTimersUnderXdgStateHome", false, false, true, true,
                                                      "timer.example"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
