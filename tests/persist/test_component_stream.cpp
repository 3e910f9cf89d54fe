// The component record: exact bytes of the writer, and what the reader keeps from damaged files.
#include <QBuffer>

#include <gtest/gtest.h>

#include <functional>

#include "persist/componentstream.h"
#include "persist/designstate.h"
#include "platform/errors.h"
#include "tests/persist/records.h"

namespace {

using qv::ComponentKind;
using qv::ComponentState;
using namespace qvtest;

// The two slot URLs are passed to the main-window design, so the main design's text values depend
// on them.
const QString kSlotUrl1 = QStringLiteral("http://www.example.ne.jp/speed/webbench.jpg");
const QString kSlotUrl2 = QStringLiteral("http://www.example.ne.jp/speed/vmx2.jpg");

// Each call builds a new design, so a test can edit its copy without affecting the expected value
// it compares against.
std::vector<ComponentState> mainDesign() { return qv::mainWindowDesignState(kSlotUrl1, kSlotUrl2); }

// A one-element span makes the encoder write exactly one record, with no neighbours before or
// after it.
QByteArray encodeOne(const ComponentState& s) { return qv::encodeComponents(std::span(&s, 1)); }

// Reads into the states and returns the error text, or an empty text when the read succeeded.
QString readInto(const QByteArray& bytes, std::vector<ComponentState>& states, qint64* endPos = nullptr) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QString error;
  // Only PlatformError is caught, and its message becomes the result; any other exception still
  // fails the test.
  try {
    qv::readComponents(buffer, states);
  } catch (const qv::PlatformError& e) {
    error = e.message();
  }
  // The position is recorded after an error too, so a caller can see how far the reader got before
  // it stopped.
  if (endPos) *endPos = buffer.pos();
  return error;
}

// Every property at the default a record leaves out.
std::vector<ComponentState> blankLike(const std::vector<ComponentState>& states) {
  // Only kind and name are copied, and every other field keeps the ComponentState default. A read
  // into this list therefore proves that the record itself carried each non-default value.
  std::vector<ComponentState> out;
  for (const ComponentState& s : states) {
    ComponentState b;
    b.kind = s.kind;
    b.name = s.name;
    out.push_back(b);
  }
  return out;
}

// Each comparison is made on spaced hex strings, so a failure prints the two byte sequences side
// by side.
TEST(ComponentRecord, WorkedExamplesByteForByte) {
  const std::vector<ComponentState> main = mainDesign();
  EXPECT_EQ(encodeOne(main[4]).toHex(' '),
            hex("54 50 46 30 05 54 45 64 69 74 06 45 64 69 74 34 33"
                "04 4C 65 66 74 03 20 01  03 54 6F 70 03 2A 01  05 57 69 64 74 68 02 51"
                "06 48 65 69 67 68 74 02 14  07 54 61 62 53 74 6F 70 08  08 52 65 61 64 4F 6E 6C 79 09"
                "08 54 61 62 4F 72 64 65 72 02 12  04 54 65 78 74 06 01 30  00 00")
                .toHex(' '));
  // The caption holds Japanese text, so this record also pins down the text encoding that the
  // writer uses for captions.
  EXPECT_EQ(encodeOne(main[12]).toHex(' '),
            hex("54 50 46 30 06 54 4C 61 62 65 6C 07 4C 61 62 65 6C 37 31"
                "04 4C 65 66 74 03 98 00  03 54 6F 70 02 08  05 57 69 64 74 68 02 2E"
                "06 48 65 69 67 68 74 02 0C  07 43 61 70 74 69 6F 6E 06 09 95 DB 91 B6 31 28 26 4F 29"
                "07 56 69 73 69 62 6C 65 08  00 00")
                .toHex(' '));

  const std::vector<ComponentState> dialog = qv::registrationDesignState();
  EXPECT_EQ(encodeOne(dialog[8]).toHex(' '),
            hex("54 50 46 30 06 54 4C 61 62 65 6C 07 4C 61 62 65 6C 33 31"
                "04 4C 65 66 74 03 F0 00  03 54 6F 70 03 F0 00  05 57 69 64 74 68 02 1C"
                "06 48 65 69 67 68 74 02 0C  07 43 61 70 74 69 6F 6E 06 05 64 61 74 65 31"
                "07 56 69 73 69 62 6C 65 08  00 00")
                .toHex(' '));
  // The combo record is too long to spell out in full, so only the style entry, the head of the
  // item list and the record's end are checked.
  const QByteArray combo1 = encodeOne(dialog[5]);
  EXPECT_TRUE(combo1.contains(hex("05 53 74 79 6C 65 07 0E") + "csDropDownList"));
  EXPECT_TRUE(combo1.contains(hex("0D 49 74 65 6D 73 2E 53 74 72 69 6E 67 73 01 06 0D") + "ADSL(1.5Mbps)"));
  // The last item is followed by the list terminator and then the record's two end bytes.
  EXPECT_TRUE(combo1.endsWith(string6(QStringLiteral("その他")) + hex("00 00 00")));
  EXPECT_TRUE(encodeOne(dialog[4]).contains(hex("0C 50 61 73 73 77 6F 72 64 43 68 61 72 06 01 2A")));
}

// The two edit orders of the two files, and the combo order, written out whole.
TEST(ComponentRecord, PropertyOrderPerKindWithDefaultsLeftOut) {
  // The dialog's password edit gets a non-empty text, so its Text entry appears last, after
  // MaxLength, PasswordChar and TabOrder.
  std::vector<ComponentState> dialog = qv::registrationDesignState();
  dialog[4].text = QStringLiteral("key");
  EXPECT_EQ(encodeOne(dialog[4]).toHex(' '),
            (recordHead("TEdit", "Edit5") + entry("Left", hex("03 08 01")) + entry("Top", hex("03 18 01")) +
             entry("Width", int8(105)) + entry("Height", int8(20)) + entry("MaxLength", int8(8)) +
             entry("PasswordChar", hex("06 01 2A")) + entry("TabOrder", int8(9)) +
             entry("Text", string6(QStringLiteral("key"))) + hex("00 00"))
                .toHex(' '));

  // The combo is copied from the dialog, and its ImeName, items and text are set, so every
  // optional combo entry is written.
  ComponentState combo = dialog[6];
  combo.items = {QStringLiteral("32kbps"), QStringLiteral("不明")};
  combo.imeName = QStringLiteral("Input Method");
  // Items.Strings is written after Text, so the list comes last in the property order.
  combo.text = QStringLiteral("47Mbps");
  EXPECT_EQ(
      encodeOne(combo).toHex(' '),
      (recordHead("TComboBox", "ComboBox2") + entry("Left", int8(16)) + entry("Top", hex("03 88 00")) +
       entry("Width", hex("03 A1 00")) + entry("Height", int8(20)) +
       entry("ImeName", string6(QStringLiteral("Input Method"))) + entry("ItemHeight", int8(12)) +
       entry("MaxLength", int8(18)) + entry("TabOrder", int8(2)) + entry("Text", string6(QStringLiteral("47Mbps"))) +
       entry("Items.Strings",
             "\x01" + string6(QStringLiteral("32kbps")) + string6(QStringLiteral("不明")) + QByteArray(1, 0)) +
       hex("00 00"))
          .toHex(' '));

  // Main-window edit with an empty text: no "Text" entry, and no MaxLength or PasswordChar.
  const std::vector<ComponentState> main = mainDesign();
  // With an empty text, the record ends right after TabOrder and is closed by the two end bytes.
  EXPECT_EQ(encodeOne(main[0]).toHex(' '),
            (recordHead("TEdit", "Edit1") + entry("Left", int8(8)) + entry("Top", int8(24)) +
             entry("Width", hex("03 6D 01")) + entry("Height", int8(20)) + entry("TabOrder", int8(1)) + hex("00 00"))
                .toHex(' '));

  // An empty label caption and an empty combo list are left out; a shown label has no "Visible".
  ComponentState label = main[6];
  label.caption.clear();
  label.visible = true;
  // A label with visible set to true and an empty caption keeps only the four geometry entries.
  EXPECT_EQ(encodeOne(label), recordHead("TLabel", "Label61") + entry("Left", hex("03 90 00")) + entry("Top", int8(8)) +
                                  entry("Width", hex("03 DC 00")) + entry("Height", int8(12)) + hex("00 00"));
  combo.items.clear();
  // Clearing the items removes the whole list entry, not just its contents.
  EXPECT_FALSE(encodeOne(combo).contains("Items.Strings"));
}

// Each case pairs an integer with the exact tag and payload expected for the Left entry.
struct IntegerCase {
  int value;
  const char* bytes;  // the "Left" value: tag and payload
};

class IntegerEncoding : public testing::TestWithParam<IntegerCase> {};

// The Top entry must come directly after the expected Left bytes. This pins the payload's length,
// so a wider encoding cannot pass just because it contains the bytes.
TEST_P(IntegerEncoding, SmallestKindAndBack) {
  std::vector<ComponentState> states = {mainDesign()[0]};
  states[0].left = GetParam().value;
  const QByteArray bytes = qv::encodeComponents(states);
  ASSERT_TRUE(bytes.contains(entry("Left", hex(GetParam().bytes)) + entry("Top", int8(24))));
  std::vector<ComponentState> back = blankLike(states);
  // Reading back into a blank list shows that the reader decodes the chosen kind to the same
  // value.
  EXPECT_EQ(readInto(bytes, back), QString());
  EXPECT_EQ(back[0].left, GetParam().value);
}

// The values sit on each side of the signed 8-, 16- and 32-bit limits. For example, 127 still fits
// after tag 02, while 128 needs tag 03 and two bytes, and -129 likewise moves to two bytes.
INSTANTIATE_TEST_SUITE_P(Boundaries, IntegerEncoding,
                         testing::Values(IntegerCase{0, "02 00"}, IntegerCase{127, "02 7F"}, IntegerCase{-128, "02 80"},
                                         IntegerCase{128, "03 80 00"}, IntegerCase{-129, "03 7F FF"},
                                         IntegerCase{32767, "03 FF 7F"}, IntegerCase{-32768, "03 00 80"},
                                         IntegerCase{32768, "04 00 80 00 00"}, IntegerCase{-32769, "04 FF 7F FF FF"},
                                         IntegerCase{2147483647, "04 FF FF FF 7F"},
                                         IntegerCase{-2147483647 - 1, "04 00 00 00 80"}));

// Each case holds the text, the tag and length that introduce it, and the exact bytes that follow.
struct TextCase {
  const char* name;
  QString text;
  QByteArray valueHead;  // tag and length
  QByteArray body;       // the bytes that follow
};

// GoogleTest prints a parameter through this overload, so failures show the case name instead of
// raw contents.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextEncoding : public testing::TestWithParam<TextCase> {};

// The check uses endsWith because Text is the last entry of a main-window edit, just before the
// two end bytes.
TEST_P(TextEncoding, ShiftJisBytesAndLengthKind) {
  std::vector<ComponentState> states = {mainDesign()[0]};
  states[0].text = GetParam().text;
  const QByteArray bytes = qv::encodeComponents(states);
  EXPECT_TRUE(bytes.endsWith(entry("Text", GetParam().valueHead + GetParam().body) + hex("00 00")));
  std::vector<ComponentState> back = blankLike(states);
  EXPECT_EQ(readInto(bytes, back), QString());
  EXPECT_EQ(back[0].text, GetParam().text);
}

// 255 and 256 bytes lie on each side of the short form's one-byte length. At 256 bytes the text
// moves to tag 0C with a four-byte length.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextEncoding,
    testing::Values(TextCase{"Bytes255", QString(255, u'a'), hex("06 FF"), QByteArray(255, 'a')},
                    TextCase{"Bytes256", QString(256, u'a'), hex("0C 00 01 00 00"), QByteArray(256, 'a')},
                    // 128 characters, 256 bytes: the length counts bytes.
                    TextCase{"Japanese256Bytes", QString(128, u'あ'), hex("0C 00 01 00 00"),
                             hex("82 A0").repeated(128)},
                    TextCase{"JapaneseUrl", QStringLiteral("http://例え.jp/測定.jpg"), hex("06 17"),
                             "http://" + hex("97 E1 82 A6") + ".jp/" + hex("91 AA 92 E8") + ".jpg"},
                    TextCase{"HalfWidthKana", QStringLiteral("ｿﾌﾄ"), hex("06 03"), hex("BF CC C4")}),
    [](const auto& info) { return std::string(info.param.name); });

// The round trip runs on both designs, because each file has its own components and kinds.
TEST(ComponentRecord, DesignStatesRoundTripAndStopAfterTheLastRecord) {
  for (const std::vector<ComponentState>& design : {mainDesign(), qv::registrationDesignState()}) {
    const QByteArray bytes = qv::encodeComponents(design);
    std::vector<ComponentState> back = blankLike(design);
    qint64 end = 0;
    // Bytes that are not a record follow the last record. The reader must return no error and must
    // stop exactly at the end of the encoded data, leaving those bytes unread.
    EXPECT_EQ(readInto(bytes + "trailing bytes that are not a record", back, &end), QString());
    EXPECT_EQ(end, bytes.size());
    EXPECT_EQ(back, design);
    // Encoding the read-back states again must give the original bytes, so a load followed by a
    // save leaves a file unchanged.
    EXPECT_EQ(qv::encodeComponents(back), bytes);
  }
}

// Every property is moved off its default so that each optional entry is written, read and
// compared at least once.
TEST(ComponentRecord, EveryPropertyOffItsDefaultRoundTrips) {
  std::vector<ComponentState> states = qv::registrationDesignState();
  states[0].imeName = QStringLiteral("Microsoft IME");
  states[0].tabStop = false;
  states[0].readOnly = true;
  states[0].text = QStringLiteral("ハンドル");
  states[5].style = qv::ComboStyle::OwnerDrawVariable;
  // An item height of 300 needs more than one byte, so the non-default combo style is tested
  // together with a wider integer.
  states[5].itemHeight = 300;
  states[5].text = QStringLiteral("CATV");
  // The list holds an empty item and a 300-character item, which covers the empty string and a
  // length above 255 inside a list.
  states[6].items = {QString(), QString(300, u'x')};
  // A shown label and a negative left cover the Visible entry and a signed one-byte value.
  states[8].visible = true;
  states[8].left = -5;
  std::vector<ComponentState> back = blankLike(states);
  EXPECT_EQ(readInto(qv::encodeComponents(states), back), QString());
  EXPECT_EQ(back, states);
}

// What the platform's writer could have put there, which ours never does.
TEST(ComponentRecord, ReaderAcceptsAnyIntegerKindAndNameCase) {
  // The state starts from the design, not from a blank, so each assertion shows a value the record
  // replaced.
  std::vector<ComponentState> states = {mainDesign()[0]};
  // The entry names use a different letter case, and Left is given in the four-byte kind although
  // it would fit in one byte. The reader must accept both, since the record may come from a
  // different writer.
  const QByteArray bytes = recordHead("TEdit", "Edit1") + entry("left", hex("04 05 00 00 00")) +
                           entry("TOP", hex("03 06 00")) + entry("Width", int8(-7)) + entry("Height", int8(8)) +
                           entry("PasswordChar", hex("06 01 00")) + hex("00 00");
  EXPECT_EQ(readInto(bytes, states), QString());
  EXPECT_EQ(states[0].left, 5);
  EXPECT_EQ(states[0].top, 6);
  EXPECT_EQ(states[0].width, -7);
  // A zero PasswordChar byte is accepted and stored as is.
  EXPECT_EQ(states[0].passwordChar, '\0');
}

// A record whose component name differs still applies by position and keeps our name.
TEST(ComponentRecord, ForeignComponentNameIsMatchedByPosition) {
  // The record names another class and component. It is still applied to the component at the same
  // position.
  std::vector<ComponentState> states = {mainDesign()[4]};
  const QByteArray bytes = recordHead("TMemo", "Other") + geometry8(1, 2, 3, 4) + hex("00 00");
  EXPECT_EQ(readInto(bytes, states), QString());
  EXPECT_EQ(states[0].name, QStringLiteral("Edit43"));
  EXPECT_EQ(states[0].left, 1);
  // The record carries no Text, so the design text stays. Properties missing from a record keep
  // their current value and are not reset.
  EXPECT_EQ(states[0].text, QStringLiteral("0"));
}

// ---- damaged files ----

const QString kBadFormat = QStringLiteral("不正なストリーム フォーマット");
// The reader's messages are compared exactly, so these texts must match what it throws.
const QString kReadError = QStringLiteral("ストリームからの読み込みエラー");
const QString kNoProperty = QStringLiteral("プロパティが存在しません");
const QString kBadValue = QStringLiteral("不正なプロパティの値です");

// A saved state that differs from the design in every component, so each applied property shows.
std::vector<ComponentState> savedFrom(std::vector<ComponentState> states) {
  // Every component is shifted in geometry and given text, a caption or items according to its
  // kind. Any value that was read therefore differs from the design.
  for (ComponentState& s : states) {
    s.left += 1;
    s.top += 2;
    s.width += 3;
    s.height += 4;
    s.text = s.kind == ComponentKind::Label ? QString() : QStringLiteral("saved ") + s.name;
    s.caption = s.kind == ComponentKind::Label ? QStringLiteral("saved ") + s.name : QString();
    s.items = s.kind == ComponentKind::ComboBox ? QStringList{QStringLiteral("saved ") + s.name} : QStringList{};
  }
  return states;
}

struct DamageCase {
  const char* name;
  bool dialog;  // which file: qvstatt.dat or qvstat.dat
  // Builds the damaged file from the saved states. Some cases use only part of those states, or
  // bytes written by hand.
  std::function<QByteArray(const std::vector<ComponentState>& saved)> bytes;
  QString message;
  int fullyRead;  // components before the faulty one, which hold the saved values
  // Adjusts the expected state of the faulty component, which is the one at index fullyRead, to
  // what the reader applied before it stopped.
  std::function<void(ComponentState& design, const ComponentState& saved)> partial;
};

// Encodes the first count saved records, which are the complete records in front of the fault.
QByteArray records(const std::vector<ComponentState>& saved, int count) {
  return qv::encodeComponents(std::span(saved).first(count));
}

// The faulty record's head and its saved geometry, which the reader applies before the fault.
QByteArray headAndGeometry(const ComponentState& s) {
  QByteArray full = encodeOne(s);
  // Six bytes for the name "Height", plus the tag and payload of its value: two bytes below 128
  // and three above. For example, a saved height of 24 ends two bytes after the name.
  const qsizetype afterHeight = full.indexOf("Height") + 6 + (s.height < 128 ? 2 : 3);
  return full.left(afterHeight);
}

void geometryOnly(ComponentState& design, const ComponentState& saved) {
  design.left = saved.left;
  design.top = saved.top;
  design.width = saved.width;
  design.height = saved.height;
}

void nothing(ComponentState&, const ComponentState&) {}

// Each case sets fullyRead below the component count, because the test indexes that component to
// apply the partial result.
const DamageCase kDamage[] = {
    {"EmptyFile", false, [](const auto&) { return QByteArray(); }, kReadError, 0, nothing},
    {"BadSignatureOfThirdRecord", false,
     [](const auto& saved) { return records(saved, 2) + "TPF1" + encodeOne(saved[2]).mid(4); }, kBadFormat, 2, nothing},
    {"FourteenRecordsOfFifteen", false, [](const auto& saved) { return records(saved, 14); }, kReadError, 14, nothing},
    {"EndsInsideTheSixthRecordsText", false,
     [](const auto& saved) {
       // The last four bytes are the record's two end bytes and the end of the text. Removing them
       // leaves the text value cut short.
       const QByteArray sixth = encodeOne(saved[5]);
       return records(saved, 5) + sixth.left(sixth.size() - 4);
     },
     kReadError, 5,
     [](ComponentState& d, const ComponentState& s) {
       geometryOnly(d, s);  // TabStop, ReadOnly and TabOrder equal the design
     }},
    {"EndsInsideAnEndByte", false, [](const auto& saved) { return records(saved, 15).chopped(1); }, kReadError, 14,
     [](ComponentState& d, const ComponentState& s) {
       d = s;  // every property applied, only the child list is missing
     }},
    {"UnknownPropertyAfterHeight", false,
     [](const auto& saved) {
       // An unknown property name stops the read after the geometry that came before it.
       return records(saved, 3) + headAndGeometry(saved[3]) + entry("Color", int8(5)) + hex("00 00");
     },
     kNoProperty, 3, geometryOnly},
    {"LabelPropertyOnAnEdit", false,
     [](const auto& saved) {
       // Caption exists only for labels, so it is rejected on an edit even though it is a known
       // name elsewhere.
       return headAndGeometry(saved[0]) + entry("Caption", string6(QStringLiteral("x"))) + hex("00 00");
     },
     kNoProperty, 0, geometryOnly},
    {"StringForAnInteger", false,
     [](const auto& saved) {
       // Visible is applied before the fault, which is why the expected state also sets visible to
       // false.
       return records(saved, 7) + headAndGeometry(saved[7]) + entry("Visible", hex("08")) +
              entry("Width", string6(QStringLiteral("10"))) + hex("00 00");
     },
     kBadValue, 7,
     [](ComponentState& d, const ComponentState& s) {
       geometryOnly(d, s);
       d.visible = false;
     }},
    {"IntegerForABoolean", false,
     [](const auto& saved) { return headAndGeometry(saved[0]) + entry("TabStop", int8(0)); }, kBadValue, 0,
     geometryOnly},
    {"UnknownValueTag", false,
     [](const auto& saved) {
       // A value tag the reader does not know is reported as a bad value, not as a read error.
       return headAndGeometry(saved[0]) + entry("Text", hex("05 00 00 00 00 00 00 00 00 00 00"));
     },
     kBadValue, 0, geometryOnly},
    {"LongStringLongerThanTheFile", false,
     [](const auto& saved) { return headAndGeometry(saved[0]) + entry("Text", hex("0C FF FF FF 7F")) + "abc"; },
     kReadError, 0, geometryOnly},
    {"LongStringWithNegativeLength", false,
     [](const auto& saved) { return headAndGeometry(saved[0]) + entry("Text", hex("0C FE FF FF FF")) + "abc"; },
     kReadError, 0, geometryOnly},
    {"ShortNameLongerThanTheFile", false, [](const auto&) { return hex("54 50 46 30 FF") + "TEdit"; }, kReadError, 0,
     nothing},
    {"ChildRecord", false,
     [](const auto& saved) {
       // Removing the last end byte of the first record leaves its child list open, so the second
       // record arrives as a child. This is rejected as a bad format after all of the first
       // record's properties were applied.
       return encodeOne(saved[0]).chopped(1) + encodeOne(saved[1]) + hex("00") + records(saved, 15);
     },
     kBadFormat, 0, [](ComponentState& d, const ComponentState& s) { d = s; }},
    {"NonStringInItemList", true,
     [](const auto& saved) {
       // An integer inside the item list is a bad value. TabOrder, which came before it, is kept.
       return records(saved, 5) + headAndGeometry(saved[5]) + entry("TabOrder", int8(30)) +
              entry("Items.Strings", "\x01" + string6(QStringLiteral("a")) + int8(1) + QByteArray(1, 0)) + hex("00 00");
     },
     kBadValue, 5,
     [](ComponentState& d, const ComponentState& s) {
       geometryOnly(d, s);
       d.tabOrder = 30;  // the list is applied whole or not at all: the built-in items stay
     }},
    {"ItemListCutShort", true,
     [](const auto& saved) {
       return records(saved, 6) + headAndGeometry(saved[6]) +
              entry("Items.Strings", "\x01" + string6(QStringLiteral("a")));
     },
     kReadError, 6, geometryOnly},
    {"UnknownComboStyle", true,
     [](const auto& saved) {
       // A style name one letter off a known one is rejected as a bad value.
       return records(saved, 5) + headAndGeometry(saved[5]) + entry("Style", "\x07" + shortName("csDropDownLisX"));
     },
     kBadValue, 5, geometryOnly},
    {"StyleAsAString", true,
     [](const auto& saved) {
       // Style must use the identifier kind, so the same name written as a string is rejected.
       return records(saved, 5) + headAndGeometry(saved[5]) + entry("Style", string6(QStringLiteral("csSimple")));
     },
     kBadValue, 5, geometryOnly},
    {"PasswordCharOfTwoBytes", true,
     [](const auto& saved) {
       // PasswordChar must be exactly one byte, so two bytes fail after MaxLength has already been
       // applied.
       return records(saved, 4) + headAndGeometry(saved[4]) + entry("MaxLength", int8(3)) +
              entry("PasswordChar", hex("06 02 2A 2A"));
     },
     kBadValue, 4,
     [](ComponentState& d, const ComponentState& s) {
       geometryOnly(d, s);
       d.maxLength = 3;
     }},
    {"EditPropertyOnACombo", true,
     [](const auto& saved) {
       return records(saved, 7) + headAndGeometry(saved[7]) + entry("PasswordChar", hex("06 01 2A"));
     },
     kNoProperty, 7, geometryOnly},
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedFile : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, StopsAtTheFirstFaultAndKeepsWhatWasRead) {
  const DamageCase& c = GetParam();
  const std::vector<ComponentState> design = c.dialog ? qv::registrationDesignState() : mainDesign();
  const std::vector<ComponentState> saved = savedFrom(design);
  // Reading starts from the design, as it does when the program loads a file.
  std::vector<ComponentState> states = design;

  EXPECT_EQ(readInto(c.bytes(saved), states), c.message);

  std::vector<ComponentState> expected = design;
  // Components before the fault take all their saved values, and the faulty one takes only its
  // partial result. Every later component keeps the design.
  for (int i = 0; i < c.fullyRead; ++i) expected[i] = saved[i];
  c.partial(expected[c.fullyRead], saved[c.fullyRead]);
  // Each component is compared on its own, so a failure names the index.
  for (size_t i = 0; i < states.size(); ++i) EXPECT_EQ(states[i], expected[i]) << "component " << i;
}

INSTANTIATE_TEST_SUITE_P(Faults, DamagedFile, testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
