/*
 * These tests check appendResultLog, which appends one entry to resultlog.txt in a given
 * directory. Each entry is a URL line, then a line with the date, the kbps and the Mbps figures,
 * then a blank line, all ending in CRLF and encoded as Shift JIS. Earlier file content is kept. An
 * open or write failure comes back as written false with a Japanese message.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "measure/resultlog.h"

namespace qv {
namespace {

class ResultLog : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT, since a gtest ASSERT cannot sit in a function that returns a value.
  QByteArray logBytes() const {
    QFile f(dir.filePath(QStringLiteral("resultlog.txt")));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }

  // The directory and the log in it are removed when each test ends, so every test starts without
  // a log.
  QTemporaryDir dir;
  const ResultLogEntry first{QStringLiteral("http://a.example/big.jpg"), QStringLiteral("http://a.example/s.jpg"),
                             QStringLiteral("2003/08/14(木) 15:04:05"), QStringLiteral("1234.5"),
                             QStringLiteral("1.206")};
  // A comma in a URL and a comma as decimal point go in unchanged.
  const ResultLogEntry second{QStringLiteral("http://b.example/x,y.jpg"), QStringLiteral("http://b.example/s.jpg"),
                              QStringLiteral("2003/08/15(金) 09:00:01"), QStringLiteral("800,0"),
                              QStringLiteral("0,781")};
};

TEST_F(ResultLog, AppendsShiftJisEntriesWithCrLf) {
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(appendResultLog(dir.path(), first).written);
  ASSERT_TRUE(appendResultLog(dir.path(), second).written);

  const QByteArray expected =
      "URL1:,http://a.example/big.jpg,URL2:,http://a.example/s.jpg\r\n"
      "2003/08/14(\x96\xd8) 15:04:05,1234.5kbps,1.206Mbps\r\n"
      "\r\n"
      "URL1:,http://b.example/x,y.jpg,URL2:,http://b.example/s.jpg\r\n"
      "2003/08/15(\x8b\xe0) 09:00:01,800,0kbps,0,781Mbps\r\n"
      "\r\n";
  EXPECT_EQ(logBytes(), expected);
}

TEST_F(ResultLog, KeepsEarlierContent) {
  QFile f(dir.filePath(QStringLiteral("resultlog.txt")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("written by hand\r\n");
  f.close();
  ASSERT_TRUE(appendResultLog(dir.path(), first).written);
  // resultLogBytes gives exactly the bytes one entry adds, so the format is not restated here.
  EXPECT_EQ(logBytes(), QByteArray("written by hand\r\n") + resultLogBytes(first));
}

TEST_F(ResultLog, ReportsOpenAndWriteFailures) {
  // No such directory, so the open itself fails.
  const LogOutcome missingDir = appendResultLog(dir.filePath(QStringLiteral("no/such/dir")), first);
  EXPECT_FALSE(missingDir.written);
  EXPECT_EQ(missingDir.error, QStringLiteral("ファイル resultlog.txt は開けません"));

  // A full disk: the open succeeds, the write does not.
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), dir.filePath(QStringLiteral("resultlog.txt"))));
  // resultlog.txt is now a link to /dev/full, which opens for writing but refuses every write.
  const LogOutcome full = appendResultLog(dir.path(), first);
  EXPECT_FALSE(full.written);
  EXPECT_EQ(full.error, QStringLiteral("ストリームへの書き込みエラー"));
}

}  // namespace
}  // namespace qv
