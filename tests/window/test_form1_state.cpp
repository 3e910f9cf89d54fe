// The main window's state file: what closing writes, what starting restores, damaged files,
// failed saves and the clear command of the fastest result.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <ostream>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <span>
#include <vector>

#include "persist/componentfile.h"
#include "persist/componentstream.h"
#include "persist/designstate.h"
#include "platform/messages.h"
#include "platform/sjis.h"
#include "tests/support/workdir.h"
#include "window/mainwindow.h"

namespace {

using qv::ComponentState;
using qv::MessageRecorder;

// The state file is opened by this bare relative name. FailedSave lists dir.path() and expects
// only this name there, so the file lives in the test's work directory.
const QString kStateFile = QStringLiteral("qvstat.dat");

// If the file cannot be opened, an empty array comes back, so a missing file reads the same as an
// empty one. FailedSave asserts that the file it saved is non-empty before relying on this.
QByteArray readFile(const QString& name) {
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// The persisted value of component i (file order): an edit's text or a label's caption.
QString persistedValue(const TForm1& f, std::size_t i) {
  const QLineEdit* edits[] = {f.Edit1, f.Edit2, f.Edit41, f.Edit42, f.Edit43, f.Edit44};
  const QLabel* labels[] = {f.Label61, f.Label62, f.Label63, f.Label64, f.Label65,
                            f.Label66, f.Label71, f.Label72, f.Label73};
  return i < std::size(edits) ? edits[i]->text() : labels[i - std::size(edits)]->text();
}

// Edit records persist their text and label records their caption. Choosing by kind lets one
// comparison against persistedValue cover both.
QString stateValue(const ComponentState& s) { return s.kind == qv::ComponentKind::Edit ? s.text : s.caption; }

// Each test gets its own WorkDir and MessageRecorder. The tests check boxes.entries for every
// error message the window raised during construction or close.
class StateFile : public ::testing::Test {
 protected:
  qvtest::WorkDir dir;
  MessageRecorder boxes;
};

// With no state file, the window shows design titles, and closing writes exactly the encoding of
// the design state.
TEST_F(StateFile, FirstStartClosedAtOnceWritesTheDesignState) {
  {
    TForm1 form;
    EXPECT_EQ(form.N1O1->title(), QStringLiteral("保存1(&O)"));
    EXPECT_EQ(form.N2T1->title(), QStringLiteral("保存2(&T)"));
    EXPECT_EQ(form.N3R1->title(), QStringLiteral("保存3(&R)"));
    EXPECT_TRUE(form.close());
  }
  const QByteArray bytes = readFile(kStateFile);
  EXPECT_EQ(bytes, qv::encodeComponents(qv::mainWindowFirstState()));

  // "0" is not the default text of an edit, so Edit43 carries a Text entry.
  const QByteArray edit43 = QByteArray::fromHex(
      "54504630 05544564 6974 06456469743433"
      "044C656674 032001 03546F70 032A01 055769647468 0251 06486569676874 0214"
      "0754616253746F70 08 08526561644F6E6C79 09 085461624F72646572 0212 0454657874 060130"
      "0000");
  EXPECT_TRUE(bytes.contains(edit43));
  const QByteArray label71 = QByteArray::fromHex(
      "54504630 06544C6162656C 074C6162656C3731"
      "044C656674 039800 03546F70 0208 055769647468 022E 06486569676874 020C"
      "0743617074696F6E 060995DB91B63128264F29 0756697369626C65 08"
      "0000");
  EXPECT_TRUE(bytes.contains(label71));
  // Edit41 is empty: no Text entry, so its record ends right after TabOrder.
  EXPECT_TRUE(bytes.contains(QByteArray::fromHex("085461624F72646572 0210 0000 54504630")));

  {
    // A second start reads the file just written and its close rewrites it byte for byte. Load
    // followed by save is therefore a lossless round trip here.
    TForm1 again;
    EXPECT_TRUE(again.close());
  }
  EXPECT_EQ(readFile(kStateFile), bytes);
  EXPECT_TRUE(boxes.entries.empty());
}

TEST_F(StateFile, SavedStateComesBackOnTheNextStart) {
  // Longer than 255 bytes in Shift-JIS, so it is stored as a long string.
  const QString longUrl = QStringLiteral("http://host/") + QStringLiteral("測定").repeated(70) + QStringLiteral(".jpg");
  // The premise is guarded: 12 ASCII bytes, plus 70 repetitions of two 2-byte kanji (280 bytes),
  // plus 4 is 296 bytes. A string of 255 bytes or fewer would not reach the long-string encoding.
  ASSERT_GT(qv::sjis::encode(longUrl).size(), 255);
  const QString slot1 = QStringLiteral("http://host/dir/big.jpg");
  const QString slot2 = QStringLiteral("http://host/dir/small.jpg");
  {
    TForm1 form;
    form.Edit1->setText(slot1);
    form.Edit2->setText(slot2);
    // URLG1 stores the current pair as the slot whose menu is N2T1, and that slot's title becomes
    // the host plus "(&T)".
    form.URLG1->trigger();
    ASSERT_EQ(form.N2T1->title(), QStringLiteral("host(&T)"));
    // The fields change after the save. The slot must still hold slot1/slot2, which the URLL1
    // recall after restart checks separately from the edit values.
    form.Edit1->setText(longUrl);
    form.Edit2->setText(QStringLiteral("http://host/s.jpg"));
    form.Edit41->setText(QStringLiteral("host"));
    form.Edit42->setText(QStringLiteral("2003/08/14(木) 15:04:05"));
    form.Edit43->setText(QStringLiteral("1234.5"));
    form.Edit44->setText(QStringLiteral("1.206"));
    ASSERT_TRUE(form.close());
  }
  TForm1 form;
  EXPECT_EQ(form.Edit1->text(), longUrl);
  EXPECT_EQ(form.Edit2->text(), QStringLiteral("http://host/s.jpg"));
  EXPECT_EQ(form.Edit41->text(), QStringLiteral("host"));
  EXPECT_EQ(form.Edit42->text(), QStringLiteral("2003/08/14(木) 15:04:05"));
  EXPECT_EQ(form.Edit43->text(), QStringLiteral("1234.5"));
  EXPECT_EQ(form.Edit44->text(), QStringLiteral("1.206"));
  EXPECT_EQ(form.N2T1->title(), QStringLiteral("host(&T)"));
  EXPECT_EQ(form.Label72->text(), QStringLiteral("host(&T)"));
  EXPECT_EQ(form.N1O1->title(), QStringLiteral("保存1(&O)"));
  EXPECT_EQ(form.N3R1->title(), QStringLiteral("保存3(&R)"));
  // URLL1 recalls the N2T1 slot. Its URLs come from the restored slot state, not from Edit1/Edit2,
  // which now hold other values.
  form.URLL1->trigger();
  EXPECT_EQ(form.Edit1->text(), slot1);
  EXPECT_EQ(form.Edit2->text(), slot2);
  // The restored components stay what they were: read-only, hidden.
  EXPECT_TRUE(form.Edit41->isReadOnly());
  EXPECT_TRUE(form.Label72->isHidden());
  EXPECT_TRUE(boxes.entries.empty());
}

TEST_F(StateFile, GeometryFromTheFileReplacesTheDesign) {
  std::vector<ComponentState> states = qv::mainWindowFirstState();
  states[0].left = 20;
  // 300 does not fit in one byte, so the file must carry Top in a wider form and still be read
  // back.
  states[0].top = 300;  // 16 bits
  states[12].left = 7;
  // The file is written directly, so the design geometry of Edit1 and Label71 is replaced only
  // through loading.
  qv::saveComponentsFile(kStateFile, states);
  {
    TForm1 form;
    EXPECT_EQ(form.Edit1->geometry(), QRect(20, 300, 365, 20));
    EXPECT_EQ(form.Label71->geometry(), QRect(7, 8, 46, 12));
    // Edit2 is untouched, which shows that the changed records did not shift their neighbours.
    EXPECT_EQ(form.Edit2->geometry(), QRect(8, 64, 365, 20));
    ASSERT_TRUE(form.close());
  }
  // Carried through unchanged.
  EXPECT_EQ(readFile(kStateFile), qv::encodeComponents(states));
}

// ---- damaged files ----

enum class Damage {
  BadSignature,     // record k starts with something else than "TPF0"
  EndsInRecord,     // the file ends just before record k's two end bytes
  MissingRecords,   // the file ends before record k
  UnknownProperty,  // record k names a property right after its header that no such component has
  WrongValueKind,   // record k ends with "Left" given as a string
};

// One damaged-file scenario: the kind of damage, which record is hit, the expected error text and
// whether that record's value survives.
struct DamageCase {
  const char* name;
  Damage damage;
  std::size_t k;         // the record with the fault
  const char* message;   // the error text, without the "."
  bool faultKeepsValue;  // record k's text or caption was read before the fault
};
// gtest uses this to print a case by its name in failure output instead of raw bytes.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// Every component holds something other than its design value, so each one shows whether it was
// read.
std::vector<ComponentState> fileState() {
  std::vector<ComponentState> s = qv::mainWindowFirstState();
  const char* texts[] = {
      "http://a.test/big.jpg", "http://a.test/small.jpg", "a.test", "2003/08/14(木) 15:04:05", "1234.5", "1.206"};
  for (std::size_t i = 0; i < std::size(texts); ++i) s[i].text = QString::fromUtf8(texts[i]);
  for (std::size_t i = 6; i < 12; ++i) s[i].caption = QStringLiteral("http://s%1.test/x.jpg").arg(i);
  s[12].caption = QStringLiteral("s1.test(&O)");
  s[13].caption = QStringLiteral("s2.test(&T)");
  s[14].caption = QStringLiteral("s3.test(&R)");
  return s;
}

// Each state is encoded as its own one-record stream so record boundaries are known. Only record k
// is altered, and kept decides how many records are concatenated into the output.
QByteArray damagedFile(const std::vector<ComponentState>& states, Damage damage, std::size_t k) {
  std::vector<QByteArray> records;
  for (const ComponentState& s : states) records.push_back(qv::encodeComponents(std::span(&s, 1)));
  QByteArray& r = records[k];
  // The header is the 4-byte signature followed by two length-prefixed strings, the class name and
  // then the component name. This is the offset of the first property.
  const qsizetype headerSize = 4 + 1 + qv::className(states[k].kind).size() + 1 + states[k].name.size();
  std::size_t kept = records.size();
  switch (damage) {
    case Damage::BadSignature: r[0] = 'X'; break;
    case Damage::EndsInRecord:
      // Dropping the last two bytes and every later record makes the stream end inside record k.
      r.chop(2);
      kept = k + 1;
      break;
    // Record k and everything after it are left out; with k = 0 the file is empty.
    case Damage::MissingRecords: kept = k; break;
    // The property is inserted before any real property, so nothing of record k is read before the
    // fault. That is why this case has faultKeepsValue false.
    case Damage::UnknownProperty: r.insert(headerSize, QByteArray::fromHex("07436865636B6564 0201")); break;
    // The property is inserted just before the two end bytes, after every real property, so record
    // k's text or caption is already read. That is why WrongValueKind keeps the value.
    case Damage::WrongValueKind: r.insert(r.size() - 2, QByteArray::fromHex("044C656674 060178")); break;
  }
  QByteArray out;
  for (std::size_t i = 0; i < kept; ++i) out += records[i];
  return out;
}

class DamagedStateFile : public StateFile, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedStateFile, ReportsAndKeepsWhatWasReadBeforeTheFault) {
  const DamageCase& c = GetParam();
  const std::vector<ComponentState> file = fileState();
  const std::vector<ComponentState> design = qv::mainWindowFirstState();
  {
    QFile f(kStateFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The QFile is closed at the end of this block, before TForm1 opens the same file.
    f.write(damagedFile(file, c.damage, c.k));
  }

  TForm1 form;

  // Exactly one error is expected; the table stores the text without its final period and the
  // period is appended here.
  ASSERT_EQ(boxes.entries.size(), 1u);
  EXPECT_EQ(boxes.entries[0],
            (MessageRecorder::Entry{MessageRecorder::Kind::Error, QString::fromUtf8(c.message) + u'.'}));
  for (std::size_t i = 0; i < file.size(); ++i) {
    // Records before k are fully read, and record k counts only when its value preceded the fault.
    // Example: in EndsInsideARecord, k = 4, so Edit43 keeps "1234.5" while indices 5–14 show
    // design values.
    const bool read = i < c.k || (i == c.k && c.faultKeepsValue);
    EXPECT_EQ(persistedValue(form, i), stateValue(read ? file[i] : design[i])) << file[i].name.toStdString();
  }
  // The window is set up as after a good start.
  EXPECT_EQ(form.N1O1->title(), form.Label71->text());
  EXPECT_EQ(form.N2T1->title(), form.Label72->text());
  EXPECT_EQ(form.N3R1->title(), form.Label73->text());
  ASSERT_EQ(form.engine().runState().DisturbanceMark, qv::kMarkNone);
  // Deactivating the application moves DisturbanceMark from none to operated, so that handler is
  // connected even after a load error.
  Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_EQ(form.engine().runState().DisturbanceMark, qv::kMarkOperated);

  // The file was released: closing replaces it with a whole one.
  EXPECT_TRUE(form.close());
  std::vector<ComponentState> reread = qv::mainWindowFirstState();
  ASSERT_NO_THROW(qv::loadComponentsFile(kStateFile, reread));
  for (std::size_t i = 0; i < reread.size(); ++i) EXPECT_EQ(stateValue(reread[i]), persistedValue(form, i));
  // The save raised no further message.
  EXPECT_EQ(boxes.entries.size(), 1u);
}

// Message texts compared with the recorded error. The test adds the trailing "." itself.
constexpr char kBadFormat[] = "不正なストリーム フォーマット";
constexpr char kReadError[] = "ストリームからの読み込みエラー";
constexpr char kNoProperty[] = "プロパティが存在しません";
constexpr char kBadValue[] = "不正なプロパティの値です";

// In FewerThanFifteenRecords, k = 12 keeps records 0–11, so the three slot captions (12–14) come
// back as designed.
INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedStateFile,
    ::testing::Values(DamageCase{"BadSignature", Damage::BadSignature, 3, kBadFormat, false},
                      DamageCase{"EndsInsideARecord", Damage::EndsInRecord, 4, kReadError, true},
                      DamageCase{"EmptyFile", Damage::MissingRecords, 0, kReadError, false},
                      DamageCase{"FewerThanFifteenRecords", Damage::MissingRecords, 12, kReadError, false},
                      DamageCase{"UnknownProperty", Damage::UnknownProperty, 6, kNoProperty, false},
                      DamageCase{"WrongValueKind", Damage::WrongValueKind, 13, kBadValue, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Loading stops after the fifteenth record, so appended bytes cause no error, and the last record,
// N3R1's caption, still loads.
TEST_F(StateFile, BytesAfterTheFifteenthRecordAreNotRead) {
  const std::vector<ComponentState> file = fileState();
  {
    QFile f(kStateFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(qv::encodeComponents(file) + "TPF1 garbage");
  }
  TForm1 form;
  EXPECT_TRUE(boxes.entries.empty());
  EXPECT_EQ(form.N3R1->title(), QStringLiteral("s3.test(&R)"));
}

// ---- saves that fail ----

// The lowest free descriptor becomes the limit, so no file can be opened (root included).
class NoFreeDescriptors {
 public:
  // Opening and closing /dev/null finds the lowest free descriptor number. Every number below it
  // is in use, so a soft limit equal to it makes any further open fail.
  NoFreeDescriptors() {
    getrlimit(RLIMIT_NOFILE, &old_);
    const int fd = ::open("/dev/null", O_RDONLY);
    ::close(fd);
    rlimit l = old_;
    l.rlim_cur = static_cast<rlim_t>(fd);
    setrlimit(RLIMIT_NOFILE, &l);
  }
  // The limit is restored on scope exit, so only the close made inside the scope is affected.
  ~NoFreeDescriptors() { setrlimit(RLIMIT_NOFILE, &old_); }

 private:
  rlimit old_{};
};

// Files cannot grow past a few bytes, as on a full disk (root included).
class FileSizeLimit {
 public:
  FileSizeLimit() {
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. Ignoring it
    // makes the write fail instead.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit l = old_;
    // 16 bytes is far below the size of any state file, so the save's write fails.
    l.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  ~FileSizeLimit() {
    // The limit is restored before the handler, so no write can exceed it while the default action
    // is back in place.
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit old_{};
  void (*previousHandler_)(int) = nullptr;
};

// fdatasync fails, as with EIO or ENOSPC.
class FailingSync {
 public:
  // setSaveSync returns the hook it replaces. Every sync now reports failure until the destructor
  // puts the previous hook back.
  FailingSync() : previous_(qv::setSaveSync([](int) { return false; })) {}
  ~FailingSync() { qv::setSaveSync(previous_); }

 private:
  qv::SaveSync previous_;
};

struct SaveFailureCase {
  enum Cause { CannotCreate, WritingFails, SyncFails };
  const char* name;
  Cause cause;
  const char* message;
};
void PrintTo(const SaveFailureCase& c, std::ostream* os) { *os << c.name; }

class FailedSave : public StateFile, public ::testing::WithParamInterface<SaveFailureCase> {};

// A failed save must cancel the close, keep the window visible, report one error and leave the old
// file byte-identical.
TEST_P(FailedSave, KeepsTheWindowOpenAndThePreviousFile) {
  const SaveFailureCase& c = GetParam();
#ifdef QV_SANITIZED
  // UBSan probes memory through a pipe when it checks a dynamic type; with no descriptor left
  // that probe fails and it reports a false "invalid vptr". DirectoryInPlaceOfTheFile covers
  // the same message in every build.
  if (c.cause == SaveFailureCase::CannotCreate) GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
  std::vector<ComponentState> previous = fileState();
  // A known, non-design file is saved first, so "before" is what the failed save must leave
  // intact.
  qv::saveComponentsFile(kStateFile, previous);
  const QByteArray before = readFile(kStateFile);
  ASSERT_FALSE(before.isEmpty());

  TForm1 form;
  form.show();
  // C2Click resets Edit43 to "0", so the state to be saved differs from the file on disk.
  form.C2Click();
  bool closed = true;
  // Each limit object lives only during the first close, so the second close runs with the cause
  // removed.
  if (c.cause == SaveFailureCase::CannotCreate) {
    NoFreeDescriptors limit;
    closed = form.close();
  } else if (c.cause == SaveFailureCase::WritingFails) {
    FileSizeLimit limit;
    closed = form.close();
  } else {
    FailingSync sync;
    closed = form.close();
  }

  EXPECT_FALSE(closed);
  EXPECT_TRUE(form.isVisible());
  const std::vector<MessageRecorder::Entry> expected{{MessageRecorder::Kind::Error, QString::fromUtf8(c.message)}};
  // Exactly this one message is expected. The success of the second close must add none.
  EXPECT_TRUE(boxes.entries == expected) << boxes.entries.size() << " boxes";
  const QByteArray after = readFile(kStateFile);
  // The old file is unchanged byte for byte, so the save does not write over it in place.
  EXPECT_TRUE(after == before) << "the state file now has " << after.size() << " bytes, before " << before.size();
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{kStateFile});

  // The user closes again once the cause is gone.
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.isVisible());
  std::vector<ComponentState> reread = qv::mainWindowFirstState();
  bool loaded = false;
  ASSERT_NO_THROW(loaded = qv::loadComponentsFile(kStateFile, reread));
  ASSERT_TRUE(loaded);
  // reread[4] is Edit43, which C2Click set to "0", so the file now holds this session's state
  // rather than fileState's "1234.5".
  EXPECT_EQ(reread[4].text, QStringLiteral("0"));
}

// A failed sync reports the same message as a failed write.
INSTANTIATE_TEST_SUITE_P(
    Causes, FailedSave,
    ::testing::Values(SaveFailureCase{"CannotCreate", SaveFailureCase::CannotCreate,
                                      "ファイル qvstat.dat を作成できません."},
                      SaveFailureCase{"WritingFails", SaveFailureCase::WritingFails, "ストリームへの書き込みエラー."},
                      SaveFailureCase{"SyncFails", SaveFailureCase::SyncFails, "ストリームへの書き込みエラー."}),
    [](const auto& info) { return std::string(info.param.name); });

// A directory under the state file's name makes the load fail with the "cannot open" message, and
// the window falls back to design values.
TEST_F(StateFile, DirectoryInPlaceOfTheFile) {
  ASSERT_TRUE(QDir(dir.path()).mkdir(kStateFile));
  TForm1 form;
  form.show();
  ASSERT_EQ(boxes.entries.size(), 1u);
  EXPECT_EQ(boxes.entries[0], (MessageRecorder::Entry{MessageRecorder::Kind::Error,
                                                      QStringLiteral("ファイル qvstat.dat は開けません.")}));
  EXPECT_EQ(form.N1O1->title(), QStringLiteral("保存1(&O)"));
  EXPECT_EQ(form.Edit43->text(), QStringLiteral("0"));

  // Creating the file fails too, with the second, "cannot create" message. The directory is left
  // in place.
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  ASSERT_EQ(boxes.entries.size(), 2u);
  EXPECT_EQ(boxes.entries[1], (MessageRecorder::Entry{MessageRecorder::Kind::Error,
                                                      QStringLiteral("ファイル qvstat.dat を作成できません.")}));
  EXPECT_TRUE(QFileInfo(dir.file(kStateFile)).isDir());

  ASSERT_TRUE(QDir(dir.path()).rmdir(kStateFile));
  // With the directory gone, the close succeeds and writes the design state, since nothing was
  // loaded or changed.
  EXPECT_TRUE(form.close());
  EXPECT_EQ(readFile(kStateFile), qv::encodeComponents(qv::mainWindowFirstState()));
}

// ---- clearing the fastest result ----

struct ClearCase {
  // The name is used for the test suffix; press is the action that fires the clear.
  const char* name;
  void (*press)(TForm1&);
};
void PrintTo(const ClearCase& c, std::ostream* os) { *os << c.name; }

class ClearFastest : public StateFile, public ::testing::WithParamInterface<ClearCase> {};

// Both triggers clear the fastest result the same way: text fields become empty, numeric fields
// become "0", and the run is marked as operated.
TEST_P(ClearFastest, EmptiesTheFieldsAndTheNextStartShowsThat) {
  {
    TForm1 form;
    form.Edit41->setText(QStringLiteral("host"));
    form.Edit42->setText(QStringLiteral("2003/08/14(木) 15:04:05"));
    form.Edit43->setText(QStringLiteral("1234.5"));
    form.Edit44->setText(QStringLiteral("1.206"));
    ASSERT_EQ(form.engine().runState().DisturbanceMark, qv::kMarkNone);
    GetParam().press(form);
    // Clearing counts as a user operation for the run state.
    EXPECT_EQ(form.engine().runState().DisturbanceMark, qv::kMarkOperated);
    EXPECT_EQ(form.Edit41->text(), QString());
    EXPECT_EQ(form.Edit42->text(), QString());
    EXPECT_EQ(form.Edit43->text(), QStringLiteral("0"));
    EXPECT_EQ(form.Edit44->text(), QStringLiteral("0"));
    ASSERT_TRUE(form.close());
  }
  // Everything else was left as designed, so the file is the design state again.
  EXPECT_EQ(readFile(kStateFile), qv::encodeComponents(qv::mainWindowFirstState()));
  TForm1 form;
  EXPECT_EQ(form.Edit41->text(), QString());
  EXPECT_EQ(form.Edit42->text(), QString());
  EXPECT_EQ(form.Edit43->text(), QStringLiteral("0"));
  EXPECT_EQ(form.Edit44->text(), QStringLiteral("0"));
  EXPECT_TRUE(boxes.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(Triggers, ClearFastest,
                         ::testing::Values(ClearCase{"FileMenu", [](TForm1& f) { f.C2->trigger(); }},
                                           ClearCase{"Button3", [](TForm1& f) { f.Button3->click(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
