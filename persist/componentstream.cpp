#include "persist/componentstream.h"

#include <QIODevice>

#include <cstdint>

#include "platform/errors.h"
#include "platform/sjis.h"

namespace qv {

QString className(ComponentKind kind) {
  switch (kind) {
    case ComponentKind::Edit: return QStringLiteral("TEdit");
    case ComponentKind::Label: return QStringLiteral("TLabel");
    case ComponentKind::ComboBox: return QStringLiteral("TComboBox");
  }
  return {};
}

namespace {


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

[[noreturn]] void throwReadError() {
  throw PlatformError(QStringLiteral("ストリームからの読み込みエラー"), QStringLiteral("EReadError"));
}
[[noreturn]] void throwBadFormat() {
  throw PlatformError(QStringLiteral("不正なストリーム フォーマット"), QStringLiteral("EReadError"));
}
[[noreturn]] void throwNoProperty() {
  throw PlatformError(QStringLiteral("プロパティが存在しません"), QStringLiteral("EPropertyError"));
}
[[noreturn]] void throwBadValue() {
  throw PlatformError(QStringLiteral("不正なプロパティの値です"), QStringLiteral("EPropertyError"));
}

// ---- writing ----

class RecordWriter {
 public:
  explicit RecordWriter(QByteArray& out) : out_(out) {}

  void shortName(QByteArrayView name) {
    const qsizetype n = std::min<qsizetype>(name.size(), 255);
    out_.append(static_cast<char>(n));
    out_.append(name.first(n));
  }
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
    textValue(sjis::encode(v));
  }
  void identifier(const char* name, const char* v) {
    shortName(name);
    out_.append(static_cast<char>(kIdent));
    shortName(v);
  }
  void textList(const char* name, const QStringList& items) {
    shortName(name);
    out_.append(static_cast<char>(kList));
    for (const QString& item : items) textValue(sjis::encode(item));
    out_.append(static_cast<char>(kEndOfList));
  }
  void byte(std::uint8_t b) { out_.append(static_cast<char>(b)); }

 private:
  void textValue(const QByteArray& bytes) {
    if (bytes.size() <= 255) {
      out_.append(static_cast<char>(kString));
      out_.append(static_cast<char>(bytes.size()));
    } else {
      out_.append(static_cast<char>(kLongString));
      littleEndian(static_cast<std::int64_t>(bytes.size()), 4);
    }
    out_.append(bytes);
  }
  void littleEndian(std::int64_t v, int bytes) {
    const auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < bytes; ++i) out_.append(static_cast<char>((u >> (8 * i)) & 0xFF));
  }

  QByteArray& out_;
};

// One property order for every edit: the main window's edits and the dialog's edits each leave out
// what the other has, so both files come out in their own order.
void writeEdit(RecordWriter& w, const ComponentState& s) {
  if (!s.tabStop) w.boolean("TabStop", false);
  if (!s.imeName.isEmpty()) w.text("ImeName", s.imeName);
  if (s.maxLength != 0) w.integer("MaxLength", s.maxLength);
  if (s.passwordChar != '\0') {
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
  if (s.style != ComboStyle::DropDown) w.identifier("Style", kComboStyles[static_cast<int>(s.style)]);
  if (!s.imeName.isEmpty()) w.text("ImeName", s.imeName);
  w.integer("ItemHeight", s.itemHeight);
  if (s.maxLength != 0) w.integer("MaxLength", s.maxLength);
  w.integer("TabOrder", s.tabOrder);
  if (!s.text.isEmpty()) w.text("Text", s.text);
  if (!s.items.isEmpty()) w.textList("Items.Strings", s.items);
}

void writeRecord(QByteArray& out, const ComponentState& s) {
  RecordWriter w(out);
  out.append(kComponentSignature, 4);
  w.shortName(className(s.kind).toLatin1());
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

class RecordReader {
 public:
  explicit RecordReader(QIODevice& device) : device_(device) {}

  std::uint8_t byte() {
    char c;
    if (remaining() < 1 || !device_.getChar(&c)) throwReadError();
    return static_cast<std::uint8_t>(c);
  }
  // The length is checked before the buffer exists, so a forged length cannot make us allocate.
  QByteArray bytes(qint64 n) {
    if (n < 0 || n > remaining()) throwReadError();
    QByteArray out = device_.read(n);
    if (out.size() != n) throwReadError();
    return out;
  }
  QByteArray shortName() { return bytes(byte()); }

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
    if (tag == kLongString) return sjis::decode(bytes(littleEndian(4)));
    throwBadValue();
  }

 private:
  qint64 remaining() const {
    return device_.isSequential() ? device_.bytesAvailable() : device_.size() - device_.pos();
  }
  std::uint32_t littleEndian(int n) {
    const QByteArray b = bytes(n);
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[i]);
    return v;
  }

  QIODevice& device_;
};

bool is(const QByteArray& name, const char* expected) {
  return name.compare(QByteArrayView(expected), Qt::CaseInsensitive) == 0;
}

ComboStyle comboStyle(const QByteArray& identifier) {
  for (int i = 0; i < int(std::size(kComboStyles)); ++i)
    if (is(identifier, kComboStyles[i])) return static_cast<ComboStyle>(i);
  throwBadValue();
}

// Which kinds have a property, and where its value goes.
enum KindMask : unsigned { kEdit = 1, kLabel = 2, kCombo = 4 };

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

unsigned maskOf(ComponentKind k) {
  switch (k) {
    case ComponentKind::Edit: return kEdit;
    case ComponentKind::Label: return kLabel;
    case ComponentKind::ComboBox: return kCombo;
  }
  return 0;
}

template <typename T, std::size_t N>
T ComponentState::*find(const Property<T> (&table)[N], const QByteArray& name, unsigned kind) {
  for (const Property<T>& p : table)
    if ((p.kinds & kind) && is(name, p.name)) return p.member;
  return nullptr;
}

// Reads the value of one named property and applies it, or throws without touching the state.
void readProperty(RecordReader& r, const QByteArray& name, ComponentState& s) {
  const unsigned kind = maskOf(s.kind);
  if (auto member = find(kIntegers, name, kind)) {
    s.*member = r.integer(r.byte());
  } else if (auto member = find(kBooleans, name, kind)) {
    s.*member = r.boolean(r.byte());
  } else if (auto member = find(kTexts, name, kind)) {
    s.*member = r.text(r.byte());
  } else if ((kind & kEdit) && is(name, "PasswordChar")) {
    if (r.byte() != kString) throwBadValue();
    const QByteArray c = r.shortName();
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
  for (QByteArray name = r.shortName(); !name.isEmpty(); name = r.shortName()) readProperty(r, name, s);
  if (r.byte() != kEndOfList) throwBadFormat();
}

}  // namespace

QByteArray encodeComponents(std::span<const ComponentState> states) {
  QByteArray out;
  for (const ComponentState& s : states) writeRecord(out, s);
  return out;
}

void writeComponents(QIODevice& device, std::span<const ComponentState> states) {
  const QByteArray bytes = encodeComponents(states);
  if (device.write(bytes) != bytes.size()) {
    throw streamWriteError();
  }
}

void readComponents(QIODevice& device, std::span<ComponentState> states) {
  RecordReader r(device);
  for (ComponentState& s : states) readRecord(r, s);
}

}  // namespace qv
