// The state files on disk: atomic saves, missing and unopenable files, release after a fault.
#include <QBuffer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "persist/componentfile.h"
#include "persist/componentstream.h"
#include "persist/designstate.h"
#include "platform/errors.h"
#include "tests/persist/records.h"
#include "tests/support/workdir.h"

namespace {

using qv::ComponentState;

// Passes the first `budget` bytes on to the file, then fails as a full disk would.
class FailAfter : public QIODevice {
 public:
  FailAfter(QIODevice& target, qint64 budget) : target_(target), budget_(budget) { open(WriteOnly); }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 len) override {
    const qint64 n = std::min(len, budget_);
    if (n <= 0) return -1;
    budget_ -= n;
    return target_.write(data, n);
  }

 private:
  QIODevice& target_;
  qint64 budget_;
};

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QString errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const qv::PlatformError& e) {
    return e.message();
  }
  return {};
}

std::vector<ComponentState> mainDesign() {
  return qv::mainWindowDesignState(QStringLiteral("http://h/1.jpg"), QStringLiteral("http://h/2.jpg"));
}

int openDescriptors() {
  return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

class ComponentFile : public testing::Test {
 protected:
  qvtest::WorkDir dir;
  const QString name = QStringLiteral("qvstat.dat");
};

TEST_F(ComponentFile, NoFileLoadsNothingAndSavedFileReadsBackToTheSameBytes) {
  std::vector<ComponentState> states = mainDesign();
  EXPECT_FALSE(qv::loadComponentsFile(name, states));
  EXPECT_EQ(states, mainDesign());

  // First start, closed at once: exactly the design records.
  qv::saveComponentsFile(name, mainDesign());
  const QByteArray written = fileBytes(name);
  EXPECT_EQ(written, qv::encodeComponents(mainDesign()));

  std::vector<ComponentState> edited = mainDesign();
  edited[0].text = QStringLiteral("http://例え.jp/big.jpg");
  edited[12].caption = QStringLiteral("自宅(&O)");
  qv::saveComponentsFile(name, edited);
  std::vector<ComponentState> loaded = mainDesign();
  EXPECT_TRUE(qv::loadComponentsFile(name, loaded));
  EXPECT_EQ(loaded, edited);
  qv::saveComponentsFile(name, loaded);
  EXPECT_EQ(fileBytes(name), qv::encodeComponents(edited));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{name});
}

TEST_F(ComponentFile, SaveThatFailsHalfWayKeepsThePreviousFile) {
  std::vector<ComponentState> previous = mainDesign();
  previous[0].text = QStringLiteral("http://old/1.jpg");
  qv::saveComponentsFile(name, previous);
  const QByteArray before = fileBytes(name);

  std::vector<ComponentState> next = mainDesign();
  next[0].text = QStringLiteral("http://new/1.jpg");
  const qint64 half = qv::encodeComponents(next).size() / 2;
  qint64 passed = -1;
  const QString error = errorOf([&] {
    qv::saveComponentsFile(name, next, [&](QIODevice& file) {
      auto device = std::make_unique<FailAfter>(file, half);
      passed = half;
      return device;
    });
  });

  EXPECT_EQ(error, QStringLiteral("ストリームへの書き込みエラー"));
  EXPECT_EQ(passed, half);
  EXPECT_EQ(fileBytes(name), before);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{name});  // no half-written file left
}

// fdatasync fails (EIO, ENOSPC): the data may not be on the disk, so it must not replace the old
// file. Qt 6.4's commit() would rename it in place all the same.
TEST_F(ComponentFile, FailedSyncKeepsThePreviousFile) {
  qv::saveComponentsFile(name, mainDesign());
  const QByteArray before = fileBytes(name);
  std::vector<ComponentState> next = mainDesign();
  next[0].text = QStringLiteral("http://new/1.jpg");
  int syncs = 0;
  const qv::SaveSync previous = qv::setSaveSync([&](int fd) {
    ++syncs;
    EXPECT_GE(fd, 0);
    errno = EIO;
    return false;
  });
  const QString error = errorOf([&] { qv::saveComponentsFile(name, next); });
  qv::setSaveSync(previous);

  EXPECT_EQ(error, QStringLiteral("ストリームへの書き込みエラー"));
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(fileBytes(name), before);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{name});
}

// A save cut off at the rename leaves its temporary "<name>.XXXXXX" beside the file; the next
// save removes such leftovers of ours and nothing else.
TEST_F(ComponentFile, NextSaveRemovesLeftoversOfACutOffSaveOnly) {
  const QByteArray record = qv::encodeComponents(mainDesign());
  writeFile(name + QStringLiteral(".KbDMvh"), record);  // linked, not yet renamed
  writeFile(name + QStringLiteral(".aQbRcS"), {});      // created, nothing written yet
  const QStringList kept{
      name + QStringLiteral(".ljAXkU.old"),  // not the temporary name pattern
      name + QStringLiteral(".PKYKI"),       // five characters
      name + QStringLiteral(".notes!"),      // not letters only
      name + QStringLiteral(".backup"),      // the user's own copy: one case only
      name + QStringLiteral(".BEFORE"),
      name + QStringLiteral(".TJNPzh"),      // the pattern, but not a component file
      QStringLiteral("qvstatt.dat.ocSXxS"),  // the other state file's
  };
  for (const QString& f : kept) writeFile(f, f == name + QStringLiteral(".TJNPzh") ? QByteArray("user notes") : record);

  qv::saveComponentsFile(name, mainDesign());
  QStringList expected = kept;
  expected << name;
  expected.sort();
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expected);
  EXPECT_EQ(fileBytes(name), record);
}

TEST_F(ComponentFile, CannotCreateOrOpenNamesTheFileAsGiven) {
  const QString missingDir = QStringLiteral("no-such-dir/qvstat.dat");
  EXPECT_EQ(errorOf([&] { qv::saveComponentsFile(missingDir, mainDesign()); }),
            QStringLiteral("ファイル no-such-dir/qvstat.dat を作成できません"));

  // A directory where the file should be: it exists but is no file to open or replace.
  ASSERT_TRUE(QDir(dir.path()).mkdir(name));
  EXPECT_EQ(errorOf([&] { qv::saveComponentsFile(name, mainDesign()); }),
            QStringLiteral("ファイル qvstat.dat を作成できません"));
  std::vector<ComponentState> states = mainDesign();
  EXPECT_EQ(errorOf([&] { qv::loadComponentsFile(name, states); }), QStringLiteral("ファイル qvstat.dat は開けません"));
  EXPECT_EQ(states, mainDesign());
}

TEST_F(ComponentFile, DamagedFileIsReleasedAndKeepsWhatWasRead) {
  std::vector<ComponentState> saved = mainDesign();
  saved[0].text = QStringLiteral("http://a/1.jpg");
  saved[1].text = QStringLiteral("http://a/2.jpg");
  const QByteArray full = qv::encodeComponents(saved);
  writeFile(name, full.left(full.indexOf("TPF0", 4) + 10));  // record 1 whole, record 2 cut short

  const int descriptors = openDescriptors();
  std::vector<ComponentState> states = mainDesign();
  EXPECT_EQ(errorOf([&] { qv::loadComponentsFile(name, states); }), QStringLiteral("ストリームからの読み込みエラー"));
  EXPECT_EQ(openDescriptors(), descriptors);
  EXPECT_EQ(states[0], saved[0]);
  EXPECT_EQ(states[1], mainDesign()[1]);

  qv::saveComponentsFile(name, states);
  EXPECT_EQ(fileBytes(name), qv::encodeComponents(states));
}

}  // namespace
