#pragma once
// The quick-measure URL pairs and the three slots for the user's own. Hosts and directories come
// from the build (cmake/Sites.cmake); the file names are fixed.
#include <QString>

namespace qv {

enum class Preset {
  AsahiUnder500k,
  AsahiOver500k,
  Asahi10M,
  HihoUnder500k,
  HihoOver500k,
  Hiho10M,
  Dti12M,
  Dti20M1,
  Dti20M2,
};

struct PresetPair {
  QString url1;
  QString url2;
};

PresetPair presetPair(Preset p);

// The box shown after the pair is filled in; empty for none. Only one preset has no files left.
QString presetNotice(Preset p);

// The caption of saved slot 0, 1 or 2 (menu and label): the pair's host and the slot's access key.
QString slotCaption(const QString& host1, int slot);

}  // namespace qv
