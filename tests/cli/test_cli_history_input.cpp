// quorvel-cli history over logs as an editor, a broken writer or a slow disk leave them: a byte
// order mark, estimates no line gives, and a stdout that fails while a long log is still read.
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "measure/resultlog.h"
#include "tests/cli/cli_process.h"
#include "tests/support/workdir.h"

using namespace Qt::StringLiterals;

namespace {

using qvtest::runCli;

QByteArray entry(const QString& kbps, const QString& mbps) {
  return qv::resultLogBytes({u"http://h/a.jpg"_s, u"http://h/b.jpg"_s, u"2026/10/16(金) 10:00:00"_s, kbps, mbps});
}

QByteArray jsonLine(const char* estimate, const char* upload = "null") {
  return QByteArray(R"({"schema":3,"start":"2026-10-14T15:04:05Z","start_text":"2026/10/14(Wed) 15:04:05",)"
                    R"("url1":"http://h/a.bin","url2":"","estimate":)") +
         estimate + R"(,"upload":)" + upload + "}\n";
}

TEST(CliHistoryInput, EstimatesNoLineGivesAreDamageAndABomIsSkipped) {
  qvtest::WorkDir dir;
  QFile log(dir.file(u"resultlog.txt"_s));
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  // Each entry takes three lines: the first at 1, the bad ones at 4 to 19, the JSON lines at 22 on.
  log.write("\xEF\xBB\xBF" + entry(u"7812.5"_s, u"7.629"_s));
  for (const auto& [kbps, mbps] : {std::pair{u"-5000"_s, u"-4.883"_s},
                                   {u"-0"_s, u"0.000"_s},
                                   {u"0.0"_s, u"0.000"_s},
                                   {u"1.79e308"_s, u"1.75e305"_s},
                                   {u"900.0"_s, u"-0.879"_s}}) {
    log.write(entry(kbps, mbps));
  }
  for (const char* figure : {"inf", "nan", "1e400"}) log.write(entry(QString::fromLatin1(figure), u"1.0"_s));
  log.write(jsonLine(R"({"kbps":-5000,"mbps":-4.883})"));
  log.write(jsonLine("null", R"({"estimate":{"kbps":1e300,"mbps":9.8e296}})"));
  log.write(jsonLine(R"({"kbps":81920.5,"mbps":80.001})"));
  log.close();

  const auto out = runCli({u"history"_s, u"--format=csv"_s});
  EXPECT_EQ(out.exitCode, 0);
  const QList<QByteArray> rows = out.out.split('\n');
  ASSERT_EQ(rows.size(), 4) << out.out.constData();
  EXPECT_TRUE(rows[1].startsWith("http://h/a.jpg,http://h/b.jpg,2026/10/16(")) << rows[1].constData();
  EXPECT_TRUE(rows[1].contains(",7812.5,7.629,")) << rows[1].constData();
  EXPECT_TRUE(rows[2].startsWith("http://h/a.bin,,2026/10/14(Wed) 15:04:05,81920.5,80.001,")) << rows[2].constData();
  // The JSON lines' estimates are of the same kind as the entries' ones.
  EXPECT_EQ(out.errText(),
            u"resultlog.txt:4: the estimate is 0 or less, or 10^12 kbps or more (7 times, the last at line 29)\n"
            "resultlog.txt:19: the speed figures cannot be read (3 times, the last at line 25)\n"_s);
}

// `history BIG > /dev/full` stops at the first failed write. The log comes through a pipe that
// this test never closes: a reader that went on to the end would wait on it for ever.
TEST(CliHistoryInput, FailedStdoutEndsTheReadAtOnce) {
  if (!QFile::exists(u"/dev/full"_s)) GTEST_SKIP() << "no /dev/full here";
  const QByteArray entries = entry(u"7812.5"_s, u"7.629"_s).repeated(20000);
  const auto r = runCli(
      {u"history"_s, u"/dev/stdin"_s}, [&](QProcess& p) { p.write(entries); },
      [](QProcess& p) { p.setStandardOutputFile(u"/dev/full"_s); }, 30000);
  EXPECT_FALSE(r.crashed);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.errText(), u"quorvel-cli: write error: No space left on device\n"_s);
}

}  // namespace
