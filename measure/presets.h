#pragma once
// The quick-measure URL pairs. Hosts and directories come from the build (cmake/Sites.cmake);
// the file names are fixed.
#include <QString>

namespace qv {

enum class Preset {
  AsahiUnder500k, AsahiOver500k, Asahi10M,
  HihoUnder500k, HihoOver500k, Hiho10M,
  Dti12M, Dti20M1, Dti20M2,
};

struct PresetPair {
  QString url1;
  QString url2;
};

PresetPair presetPair(Preset p);

}  // namespace qv
