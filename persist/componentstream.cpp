/*
 * Turns component states into the byte records of the state files and back. Writing builds the
 * whole file in memory with RecordWriter, one record per state, and hands it to the device in one
 * write. Reading works on bytes already in memory through RecordReader, whose position only moves
 * forward. readRecord checks the signature, skips both names and sends each property to
 * readProperty. readProperty finds the value's slot in the per-kind tables, or handles the three
 * properties with their own encodings, and stores each value as soon as it is read.
 */
#include "persist/componentstream.h"

#include <QIODevice>

#include <cstdint>

#include "platform/errors.h"
#include "platform/sjis.h"

namespace qv {

namespace {

// The value tags this code writes and accepts; a value behind any other tag is rejected as a bad
// value.
enum Tag : std::uint8_t {
  kEndOfList = 0x00,
  kList = 0x01,
  kInt8 = 0x02,
  kInt16 = 0x03,
  kInt32 = 0x04,
  kString = 0x06,
  kIdent = 0x07,
  kFalse = 0x08,
  kTrue = 0x09,
  kLongString = 0x0C,
};

// The identifiers in the order of enum ComboStyle.
constexpr const char* kComboStyles[] = {"csDropDown", "csDropDownList", "csSimple", "csOwnerDrawFixed",
                                        "csOwnerDrawVariable"};

// Running out of bytes, a bad signature or children, an unknown property name and a value with the
// wrong tag each throw a PlatformError with their own text code.
[[noreturn]] void throwReadError() { throw PlatformError(TextCode::StreamRead, QStringLiteral("EReadError")); }
[[noreturn]] void throwBadFormat() { throw PlatformError(TextCode::StreamFormat, QStringLiteral("EReadError")); }
[[noreturn]] void throwNoProperty() {
  throw PlatformError(TextCode::PropertyMissing, QStringLiteral("EPropertyError"));
}
[[noreturn]] void throwBadValue() { throw PlatformError(TextCode::PropertyValue, QStringLiteral("EPropertyError")); }

// ---- writing ----

class RecordWriter {
 public:
  // Appends to the caller's array, which must outlive the writer.
  explicit RecordWriter(QByteArray& out) : out_(out) {}

  void shortName(QByteArrayView name) {
    // A short name's length is a single byte, so anything past 255 bytes is cut off and the length
    // still matches what follows.
    const qsizetype n = std::min<qsizetype>(name.size(), 255);
    out_.append(static_cast<char>(n));
    out_.append(name.first(n));
  }
  // Picks the smallest signed width that holds the value: -1 becomes a one-byte value 0xFF, 300 a
  // two-byte value 2C 01, and 40000 a four-byte value.
  void integer(const char* name, int v) {
    shortName(name);
    if (v >= -128 && v <= 127) {
      out_.append(static_cast<char>(kInt8));
      littleEndian(v, 1);
    } else if (v >= -32768 && v <= 32767) {
      out_.append(static_cast<char>(kInt16));
      littleEndian(v, 2);
    } else {
      out_.append(static_cast<char>(kInt32));
      littleEndian(v, 4);
    }
  }
  void boolean(const char* name, bool v) {
    shortName(name);
    out_.append(static_cast<char>(v ? kTrue : kFalse));
  }
  void text(const char* name, const QString& v) {
    shortName(name);
    textValue(v);
  }
  void identifier(const char* name, const char* v) {
    shortName(name);
    // An identifier value is its tag followed by a short string.
    out_.append(static_cast<char>(kIdent));
    shortName(v);
  }
  // A list holds tagged text values and is closed by a zero byte.
  void textList(const char* name, const QStringList& items) {
    shortName(name);
    out_.append(static_cast<char>(kList));
    for (const QString& item : items) textValue(item);
    out_.append(static_cast<char>(kEndOfList));
  }
  void byte(std::uint8_t b) { out_.append(static_cast<char>(b)); }

 private:
  // Encoded straight behind a short string's head; the rare text over 255 bytes then gets the
  // long string's head instead.
  void textValue(QStringView text) {
    // Remembers where the value's head starts, so the placeholder length can be filled in once the
    // encoded size is known.
    const qsizetype head = out_.size();
    out_.append(static_cast<char>(kString));
    out_.append('\0');
    sjis::appendEncoded(out_, text);
    const qsizetype n = out_.size() - head - 2;
    if (n <= 255) {
      out_[head + 1] = static_cast<char>(n);
      return;
    }
    out_[head] = static_cast<char>(kLongString);
    // A long string's length takes four bytes instead of one. Three more bytes are opened after
    // the placeholder, then the tag and the four-byte little-endian length are written over the
    // head. For 300 bytes of text this gives 0C 2C 01 00 00, followed by the text.
    out_.insert(head + 2, 3, '\0');
    for (int i = 0; i < 4; ++i)
      out_[head + 1 + i] = static_cast<char>((static_cast<std::uint64_t>(n) >> (8 * i)) & 0xFF);
  }
  // Appends the low `bytes` bytes of v, lowest first; a negative value sends its two's complement
  // bytes.
  void littleEndian(std::int64_t v, int bytes) {
    const auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < bytes; ++i) out_.append(static_cast<char>((u >> (8 * i)) & 0xFF));
  }

  QByteArray& out_;
};

// One property order for every edit: the main window's edits and the dialog's edits each leave out
// what the other has, so both files come out in their own order.
void writeEdit(RecordWriter& w, const ComponentState& s) {
  // Properties that still hold their default are left out, except TabOrder, which is always
  // written. The reader leaves missing ones at the struct's defaults.
  if (!s.tabStop) w.boolean("TabStop", false);
  if (!s.imeName.isEmpty()) w.text("ImeName", s.imeName);
  if (s.maxLength != 0) w.integer("MaxLength", s.maxLength);
  if (s.passwordChar != '\0') {
    // The password character goes out as a one-byte string holding the raw byte. Nothing is
    // converted, so readProperty must accept exactly one byte.
    w.shortName("PasswordChar");
    w.byte(kString);
    w.byte(1);
    w.byte(static_cast<std::uint8_t>(s.passwordChar));
  }
  if (s.readOnly) w.boolean("ReadOnly", true);
  w.integer("TabOrder", s.tabOrder);
  if (!s.text.isEmpty()) w.text("Text", s.text);
}

void writeLabel(RecordWriter& w, const ComponentState& s) {
  if (!s.caption.isEmpty()) w.text("Caption", s.caption);
  if (!s.visible) w.boolean("Visible", false);
}

void writeComboBox(RecordWriter& w, const ComponentState& s) {
  // The identifier is looked up by the enum's index, so kComboStyles must stay in the enum's
  // order.
  if (s.style != ComboStyle::DropDown) w.identifier("Style", kComboStyles[static_cast<int>(s.style)]);
  if (!s.imeName.isEmpty()) w.text("ImeName", s.imeName);
  // ItemHeight and TabOrder are always written, even when they hold 0 or -1.
  w.integer("ItemHeight", s.itemHeight);
  if (s.maxLength != 0) w.integer("MaxLength", s.maxLength);
  w.integer("TabOrder", s.tabOrder);
  if (!s.text.isEmpty()) w.text("Text", s.text);
  if (!s.items.isEmpty()) w.textList("Items.Strings", s.items);
}

// Plain ASCII, so these bytes serve both the record head and className().
const char* classNameBytes(ComponentKind kind) {
  switch (kind) {
    case ComponentKind::Edit: return "TEdit";
    case ComponentKind::Label: return "TLabel";
    case ComponentKind::ComboBox: return "TComboBox";
  }
  return "";
}

// Each record has the signature, class name and component name, then the four geometry integers,
// then the kind's own properties. The first end byte closes the properties and the second is an
// empty child list.
void writeRecord(QByteArray& out, const ComponentState& s) {
  RecordWriter w(out);
  out.append(kComponentSignature, 4);
  w.shortName(classNameBytes(s.kind));
  w.shortName(sjis::encode(s.name));
  w.integer("Left", s.left);
  w.integer("Top", s.top);
  w.integer("Width", s.width);
  w.integer("Height", s.height);
  switch (s.kind) {
    case ComponentKind::Edit: writeEdit(w, s); break;
    case ComponentKind::Label: writeLabel(w, s); break;
    case ComponentKind::ComboBox: writeComboBox(w, s); break;
  }
  w.byte(kEndOfList);  // properties
  w.byte(kEndOfList);  // children
}

// ---- reading ----

// Reads from bytes already in memory: names and values are views into them until they are kept.
class RecordReader {
 public:
  explicit RecordReader(QByteArrayView data) : data_(data) {}

  // Running past the end throws a read error, so a truncated file fails at the first missing byte.
  std::uint8_t byte() {
    if (pos_ >= data_.size()) throwReadError();
    return static_cast<std::uint8_t>(data_[pos_++]);
  }
  // The length is checked against what is left, so a forged length cannot make us allocate.
  QByteArrayView bytes(qint64 n) {
    if (n < 0 || n > data_.size() - pos_) throwReadError();
    const QByteArrayView out = data_.sliced(pos_, static_cast<qsizetype>(n));
    pos_ += static_cast<qsizetype>(n);
    return out;
  }
  // A length byte followed by that many bytes; a zero length gives an empty view, which ends a
  // record's properties.
  QByteArrayView shortName() { return bytes(byte()); }

  // The tag picks the width, and the cast through the signed type restores the sign: 0xFF read as
  // a one-byte value gives -1.
  int integer(std::uint8_t tag) {
    switch (tag) {
      case kInt8: return static_cast<std::int8_t>(byte());
      case kInt16: return static_cast<std::int16_t>(littleEndian(2));
      case kInt32: return static_cast<std::int32_t>(littleEndian(4));
      default: throwBadValue();
    }
  }
  bool boolean(std::uint8_t tag) {
    if (tag != kFalse && tag != kTrue) throwBadValue();
    return tag == kTrue;
  }
  QString text(std::uint8_t tag) {
    if (tag == kString) return sjis::decode(shortName());
    // The four-byte length is checked by bytes() against what is left before anything is decoded.
    if (tag == kLongString) return sjis::decode(bytes(littleEndian(4)));
    throwBadValue();
  }

  // Bytes taken so far, also after a fault: the bytes of a value cut short are not taken.
  qsizetype consumed() const { return pos_; }

 private:
  // Assembles from the highest byte down, so the bytes 2C 01 give 300.
  std::uint32_t littleEndian(int n) {
    const QByteArrayView b = bytes(n);
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[i]);
    return v;
  }

  QByteArrayView data_;
  qsizetype pos_ = 0;
};

// Compares without regard to case and over the whole name: "left" matches "Left", but "Lef" does
// not.
bool is(QByteArrayView name, const char* expected) { return qstrnicmp(name.data(), name.size(), expected) == 0; }

// The identifier's position in kComboStyles is the enum value; an unknown identifier is a bad
// value.
ComboStyle comboStyle(QByteArrayView identifier) {
  for (int i = 0; i < int(std::size(kComboStyles)); ++i)
    if (is(identifier, kComboStyles[i])) return static_cast<ComboStyle>(i);
  throwBadValue();
}

// Which kinds have a property, and where its value goes.
enum KindMask : unsigned { kEdit = 1, kLabel = 2, kCombo = 4 };

// One row of a lookup table: the name as written, the kinds that may carry it, and the state
// member that receives it.
template <typename T>
struct Property {
  const char* name;
  unsigned kinds;
  T ComponentState::*member;
};

constexpr Property<int> kIntegers[] = {
    {"Left", kEdit | kLabel | kCombo, &ComponentState::left},
    {"Top", kEdit | kLabel | kCombo, &ComponentState::top},
    {"Width", kEdit | kLabel | kCombo, &ComponentState::width},
    {"Height", kEdit | kLabel | kCombo, &ComponentState::height},
    {"MaxLength", kEdit | kCombo, &ComponentState::maxLength},
    {"TabOrder", kEdit | kCombo, &ComponentState::tabOrder},
    {"ItemHeight", kCombo, &ComponentState::itemHeight},
};
constexpr Property<bool> kBooleans[] = {
    {"TabStop", kEdit, &ComponentState::tabStop},
    {"ReadOnly", kEdit, &ComponentState::readOnly},
    {"Visible", kLabel, &ComponentState::visible},
};
constexpr Property<QString> kTexts[] = {
    {"ImeName", kEdit | kCombo, &ComponentState::imeName},
    {"Text", kEdit | kCombo, &ComponentState::text},
    {"Caption", kLabel, &ComponentState::caption},
};

// Maps a kind to its bit in the tables' masks; an out-of-range kind gives 0, so none of its
// properties match.
unsigned maskOf(ComponentKind k) {
  switch (k) {
    case ComponentKind::Edit: return kEdit;
    case ComponentKind::Label: return kLabel;
    case ComponentKind::ComboBox: return kCombo;
  }
  return 0;
}

// Returns the member of the first row that both allows this kind and carries this name, or null
// when no row matches.
template <typename T, std::size_t N>
T ComponentState::*find(const Property<T> (&table)[N], QByteArrayView name, unsigned kind) {
  for (const Property<T>& p : table)
    if ((p.kinds & kind) && is(name, p.name)) return p.member;
  return nullptr;
}

// Reads the value of one named property and applies it, or throws without touching the state.
void readProperty(RecordReader& r, QByteArrayView name, ComponentState& s) {
  const unsigned kind = maskOf(s.kind);
  if (auto member = find(kIntegers, name, kind)) {
    // The value's tag is read first and then checked by the typed reader, so an integer name
    // followed by a text value throws before the state changes.
    s.*member = r.integer(r.byte());
  } else if (auto member = find(kBooleans, name, kind)) {
    s.*member = r.boolean(r.byte());
  } else if (auto member = find(kTexts, name, kind)) {
    s.*member = r.text(r.byte());
  } else if ((kind & kEdit) && is(name, "PasswordChar")) {
    if (r.byte() != kString) throwBadValue();
    const QByteArrayView c = r.shortName();
    if (c.size() != 1) throwBadValue();
    s.passwordChar = c[0];
  } else if ((kind & kCombo) && is(name, "Style")) {
    if (r.byte() != kIdent) throwBadValue();
    s.style = comboStyle(r.shortName());
  } else if ((kind & kCombo) && is(name, "Items.Strings")) {
    // The list replaces the items only once it is complete.
    if (r.byte() != kList) throwBadValue();
    QStringList items;
    for (std::uint8_t tag = r.byte(); tag != kEndOfList; tag = r.byte()) items.append(r.text(tag));
    s.items = std::move(items);
  } else {
    throwNoProperty();
  }
}

void readRecord(RecordReader& r, ComponentState& s) {
  if (r.bytes(4) != QByteArrayView(kComponentSignature, 4)) throwBadFormat();
  r.shortName();  // class name
  r.shortName();  // component name: records are matched by position
  // The loop ends at the zero byte that closes the properties, which reads as an empty name.
  for (QByteArrayView name = r.shortName(); !name.isEmpty(); name = r.shortName()) readProperty(r, name, s);
  // The next byte must close an empty child list; any child record is a format error.
  if (r.byte() != kEndOfList) throwBadFormat();
}

}  // namespace

QString className(ComponentKind kind) { return QLatin1StringView(classNameBytes(kind)); }

// Returns all records back to back in one array, with nothing before or after them.
QByteArray encodeComponents(std::span<const ComponentState> states) {
  QByteArray out;
  // Room for the usual record, so that the bytes are not moved as they grow.
  out.reserve(static_cast<qsizetype>(states.size()) * 160);
  for (const ComponentState& s : states) writeRecord(out, s);
  return out;
}

// A short write throws, and the partial write is left to the caller. saveComponentsFile writes
// through saveFile, whose new file replaces the old one only once the save is complete.
void writeComponents(QIODevice& device, std::span<const ComponentState> states) {
  const QByteArray bytes = encodeComponents(states);
  if (device.write(bytes) != bytes.size()) {
    throw streamWriteError();
  }
}

// A fault throws straight out, so the count of bytes taken is only returned once every record has
// been read.
qsizetype readComponents(QByteArrayView bytes, std::span<ComponentState> states) {
  RecordReader r(bytes);
  for (ComponentState& s : states) readRecord(r, s);
  return r.consumed();
}

void readComponents(QIODevice& device, std::span<ComponentState> states) {
  // The state files are small: read from the bytes the device holds, then take from it what the
  // records used, whether they were whole or not.
  const qint64 available = device.isSequential() ? device.bytesAvailable() : device.size() - device.pos();
  const QByteArray bytes = device.peek(available);
  RecordReader r(bytes);
  try {
    for (ComponentState& s : states) readRecord(r, s);
  } catch (...) {
    // The device moves past exactly the bytes taken before the fault, the same as after a full
    // read, and the error is then rethrown.
    device.skip(r.consumed());
    throw;
  }
  device.skip(r.consumed());
}

}  // namespace qv
