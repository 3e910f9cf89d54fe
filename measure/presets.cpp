/*
 * Maps each Preset to its two URLs by indexing a table kept in enum order. It gives the notice
 * text for the one preset that has one, and builds the captions of the saved slots with their
 * access keys.
 */
#include "measure/presets.h"

#include "sites.h"

namespace qv {
namespace {

// base is a build-time site constant; each file name is joined to it with '/'.
struct Row {
  const char* base;
  const char* file1;
  const char* file2;
};

// In the order of enum Preset.
constexpr Row kPresets[] = {
    {sites::kPresetAsahi, "webbench.jpg", "vmx2.jpg"},
    {sites::kPresetAsahi, "webbench2.jpg", "sakura2.jpg"},
    {sites::kPresetAsahi, "4111kb.jpg", "qvt2.jpg"},
    {sites::kPresetHiho, "webbench.jpg", "vmx2.jpg"},
    {sites::kPresetHiho, "webbench2.jpg", "sakura2.jpg"},
    {sites::kPresetHiho, "qvt.jpg", "webbench2.jpg"},
    {sites::kPresetDti1, "mdl.jpg", "sml.jpg"},
    {sites::kPresetDti1, "big.jpg", "mdl.jpg"},
    {sites::kPresetDti2, "big.jpg", "sm.jpg"},
};

// These are the access-key suffixes for slots 0, 1 and 2, and slot must be in that range.
constexpr char16_t kSlotKeys[][5] = {u"(&O)", u"(&T)", u"(&R)"};

}  // namespace

PresetPair presetPair(Preset p) {
  // The row is found by the enum's value, so a new preset needs its row at the same position.
  const Row& r = kPresets[static_cast<int>(p)];
  const QString base = QString::fromUtf8(r.base) + u'/';
  return {base + QLatin1StringView(r.file1), base + QLatin1StringView(r.file2)};
}

QString presetNotice(Preset p) {
  // Hiho10M is the only preset that returns a notice; every other one returns an empty string.
  if (p != Preset::Hiho10M) return {};
  return QStringLiteral(
      "現在、簡易測定用ファイルを用意していません。\n各自のプロバイダのWebスペースを利用して測定してください。\n"
      "詳しくは説明書をお読みください。");
}

QString slotCaption(const QString& host1, int slot) { return host1 + QString::fromUtf16(kSlotKeys[slot]); }

}  // namespace qv
