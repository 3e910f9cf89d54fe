// Following a log that grows, gets cut short or is replaced, through the file system.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "history/logfollower.h"
#include "measure/resultlog.h"
#include "platform/errors.h"

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// Each i gives its own hosts, a day of 10 + i padded to two digits and a kbps text of 1000 + i;
// for example, i = 1 gives day "11" and "1001.0", so no two entries look alike.
ResultLogEntry entry(int i) {
  return {u"http://h%1.example/big.jpg"_s.arg(i), u"http://h%1.example/s.jpg"_s.arg(i),
          u"2026/10/%1(月) 10:00:00"_s.arg(10 + i, 2, 10, QLatin1Char('0')), u"%1.0"_s.arg(1000 + i), u"1.000"_s};
}

class Follower : public ::testing::Test {
 protected:
  // The default WriteOnly mode truncates the file. A failed ASSERT here leaves only this helper,
  // not the test.
  void write(const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
    QFile f(path);
    ASSERT_TRUE(f.open(mode));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  void append(const QByteArray& bytes) { write(bytes, QIODevice::WriteOnly | QIODevice::Append); }
  // Collects url1 of every record in the update in file order, so one comparison checks both which
  // entries came and their order.
  static std::vector<QString> urls(const ResultLogFollower::Update& u) {
    std::vector<QString> v;
    for (const LogRecord& r : u.chunk.records) v.push_back(r.url1);
    return v;
  }

  // Members are initialised in declaration order: path is derived from dir and follower from path,
  // so this order must stay.
  QTemporaryDir dir;
  QString path = dir.filePath(u"resultlog.txt"_s);
  ResultLogFollower follower{path};
};

TEST_F(Follower, ReadsOnlyWhatWasAppendedAndWaitsForWholeEntries) {
  ASSERT_TRUE(appendResultLog(dir.path(), entry(1)).written);
  ResultLogFollower::Update u = follower.poll();
  EXPECT_EQ(urls(u), std::vector<QString>{entry(1).url1});

  // The next entry arrives in two writes: nothing until it is whole.
  const QByteArray second = resultLogBytes(entry(2));
  append(second.first(30));
  u = follower.poll();
  EXPECT_TRUE(u.chunk.records.empty());
  EXPECT_FALSE(u.restarted);
  EXPECT_EQ(u.pendingBytes, 30);
  EXPECT_EQ(u.pendingLine, 4);
  append(second.sliced(30));
  u = follower.poll();
  ASSERT_EQ(urls(u), std::vector<QString>{entry(2).url1});
  EXPECT_EQ(u.chunk.records[0].line, 4);
  EXPECT_EQ(u.pendingBytes, 0);

  // A poll with nothing new gives no records and no restart.
  u = follower.poll();
  EXPECT_TRUE(u.chunk.records.empty());
  EXPECT_FALSE(u.restarted);
}

// A run's write stopped short while the window followed the log; the next run appended after it.
TEST_F(Follower, ACutEntryCountsAsDamagedOnceTheNextOneIsGluedOn) {
  // The 20 trailing bytes are a fragment. They stay pending rather than being reported as damage
  // while nothing follows them.
  append(resultLogBytes(entry(1)) + resultLogBytes(entry(2)).first(20));
  ResultLogFollower::Update u = follower.poll();
  EXPECT_EQ(urls(u), std::vector<QString>{entry(1).url1});
  EXPECT_TRUE(u.damage.empty());
  EXPECT_EQ(u.pendingBytes, 20);

  append(resultLogBytes(entry(3)));
  u = follower.poll();
  ASSERT_EQ(urls(u), std::vector<QString>{entry(3).url1});
  EXPECT_EQ(u.chunk.records[0].url2, entry(3).url2);
  EXPECT_EQ(u.chunk.records[0].line, 4);
  ASSERT_EQ(u.damage.kinds.size(), 1u);
  EXPECT_EQ(u.damage.kinds[0].count, 1);
  EXPECT_EQ(u.damage.kinds[0].firstLine, 4);
  EXPECT_EQ(u.pendingBytes, 0);
}

TEST_F(Follower, StartsAgainWhenTheFileIsCutOrReplaced) {
  write(resultLogBytes(entry(1)) + resultLogBytes(entry(2)));
  EXPECT_EQ(follower.poll().chunk.records.size(), 2u);

  // Truncating and rewriting leaves the file shorter than what was already read, which forces a
  // restart from the start.
  write(resultLogBytes(entry(3)));  // truncated and rewritten: shorter
  ResultLogFollower::Update u = follower.poll();
  EXPECT_TRUE(u.restarted);
  EXPECT_EQ(urls(u), std::vector<QString>{entry(3).url1});

  // Replaced by a longer file with another beginning.
  QFile::remove(path);
  // The new file is longer than the old one, so its size alone cannot reveal the replacement. The
  // follower is still expected to restart.
  write(resultLogBytes(entry(4)) + resultLogBytes(entry(5)));
  u = follower.poll();
  EXPECT_TRUE(u.restarted);
  EXPECT_EQ(urls(u), (std::vector<QString>{entry(4).url1, entry(5).url1}));
}

TEST_F(Follower, MissingFileIsNotAnErrorAndIsReadOnceItAppears) {
  ResultLogFollower::Update u = follower.poll();
  EXPECT_TRUE(u.missing);
  EXPECT_TRUE(u.error.isEmpty());
  ASSERT_TRUE(appendResultLog(dir.path(), entry(1)).written);
  u = follower.poll();
  EXPECT_FALSE(u.missing);
  EXPECT_EQ(u.chunk.records.size(), 1u);

  // Removing a file that was already read reports it as missing and restarts, so its old entries
  // are not kept.
  QFile::remove(path);
  u = follower.poll();
  EXPECT_TRUE(u.missing);
  EXPECT_TRUE(u.restarted);
}

TEST_F(Follower, UnreadableFileIsAnError) {
  // A folder by the log's name cannot be read as a file, whoever runs the test.
  ASSERT_TRUE(QDir().mkpath(path));
  const ResultLogFollower::Update u = follower.poll();
  EXPECT_FALSE(u.missing);
  EXPECT_EQ(u.error, u"ファイル %1 は開けません"_s.arg(path));
  EXPECT_THROW(readResultLog(path), PlatformError);
}

}  // namespace
}  // namespace qv
