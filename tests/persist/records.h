#pragma once
// Hand-written record bytes and readable states for the persist tests.
#include <QByteArray>
#include <QString>

#include <ostream>
#include <vector>

#include "persist/componentstate.h"
#include "platform/sjis.h"

namespace qv {

inline void PrintTo(const ComponentState& s, std::ostream* os) {
  *os << s.name.toStdString() << " [" << s.left << "," << s.top << "," << s.width << "," << s.height
      << "] tabStop=" << s.tabStop << " ime=\"" << s.imeName.toStdString() << "\" max=" << s.maxLength
      << " pw=" << int(s.passwordChar) << " ro=" << s.readOnly << " tab=" << s.tabOrder << " text=\""
      << s.text.toStdString() << "\" caption=\"" << s.caption.toStdString() << "\" visible=" << s.visible
      << " style=" << int(s.style) << " itemHeight=" << s.itemHeight << " items=" << s.items.size();
}

}  // namespace qv

namespace qvtest {

inline QByteArray hex(const char* spaced) { return QByteArray::fromHex(spaced); }

inline QByteArray shortName(const QByteArray& name) { return char(name.size()) + name; }

inline QByteArray recordHead(const char* cls, const char* name) { return "TPF0" + shortName(cls) + shortName(name); }

// A property entry with the value bytes given raw.
inline QByteArray entry(const char* name, const QByteArray& value) { return shortName(name) + value; }

inline QByteArray int8(int v) { return QByteArray(1, 0x02) + char(v); }

inline QByteArray geometry8(int left, int top, int width, int height) {
  return entry("Left", int8(left)) + entry("Top", int8(top)) + entry("Width", int8(width)) +
         entry("Height", int8(height));
}

inline QByteArray string6(const QString& text) {
  const QByteArray b = qv::sjis::encode(text);
  return QByteArray(1, 0x06) + char(b.size()) + b;
}

}  // namespace qvtest
