#pragma once
// The component record: "TPF0", class name, component name, tagged property values, two end
// bytes. Both state files are such records back to back, matched to their components by position.
//
// Reading is the only place where file bytes become values. Every length is checked against what
// the device still holds before anything is allocated, the first fault throws qv::PlatformError,
// and each property is applied to its state as soon as its value is complete: after a fault the
// earlier states hold everything read, the faulty one the properties before the fault, and the
// later ones are untouched.
//
// Decisions for foreign or damaged files:
// - The class name is skipped and the component name is read but not applied: records are matched
//   by position, and renaming would let a damaged file rename the program's own components.
// - Only the properties this program writes are accepted, per kind (names compared without regard
//   to case, as component streaming does); any other is "プロパティが存在しません".
// - "ImeName" is accepted and kept, so that a file from a system with named input methods writes
//   back unchanged; the widgets ignore it.
// - A record with child records is "不正なストリーム フォーマット": none of ours has children.
#include <QByteArray>
#include <QByteArrayView>

#include <span>

#include "persist/componentstate.h"

class QIODevice;

namespace qv {

// The four bytes every record starts with.
inline constexpr char kComponentSignature[] = "TPF0";

QByteArray encodeComponents(std::span<const ComponentState> states);

// Throws PlatformError "ストリームへの書き込みエラー" when the device takes fewer bytes than given.
void writeComponents(QIODevice& device, std::span<const ComponentState> states);

// Reads one record per state, in order, and leaves the device right after the last one. A
// sequential device must already hold all its bytes: what it has not delivered counts as missing.
// Throws PlatformError with "不正なストリーム フォーマット", "ストリームからの読み込みエラー",
// "プロパティが存在しません" or "不正なプロパティの値です".
void readComponents(QIODevice& device, std::span<ComponentState> states);
// The same from bytes in memory; returns how many the records took.
qsizetype readComponents(QByteArrayView bytes, std::span<ComponentState> states);

}  // namespace qv
