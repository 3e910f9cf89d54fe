// quorvel-cli history over a log as it may be found: good entries, a damaged one, a cut-off end.
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include "measure/resultlog.h"
#include "platform/sjis.h"
#include "tests/cli/cli_process.h"
#include "tests/support/workdir.h"

namespace {

using qvtest::runCli;

TEST(CliHistory, PrintsWhatCanBeReadAndReportsTheRest) {
  qvtest::WorkDir dir;
  QFile log(dir.file(QStringLiteral("resultlog.txt")));
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  log.write(qv::sjis::encode(QStringLiteral(
      "URL1:,http://h/a.jpg,URL2:,http://h/b.jpg\r\n2003/08/14(木) 15:04:05,7812.5kbps,7.629Mbps\r\n\r\n"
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
                QDateTime(QDate(2003, 8, 14), QTime(15, 4, 5)).toOffsetFromUtc(
                    QDateTime(QDate(2003, 8, 14), QTime(15, 4, 5)).offsetFromUtc()).toString(Qt::ISODate).toUtf8() +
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
  EXPECT_TRUE(rows[1].startsWith("http://c.example/big.jpg,http://c.example/s.jpg,2026/10/16(\xE9\x87\x91) 10:00:00,900.0,"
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

}  // namespace
