// Any bytes through the component record reader, as both state files would be read. Whatever the
// reader keeps must write out again and read back to the same bytes.
#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "persist/componentstream.h"
#include "persist/designstate.h"
#include "platform/errors.h"

namespace {

// Kind and name only: every property at the default a record leaves out, so what comes back from a
// written record is exactly what was written.
std::vector<qv::ComponentState> blank(const std::vector<qv::ComponentState>& states) {
  std::vector<qv::ComponentState> out;
  for (const qv::ComponentState& s : states) {
    qv::ComponentState b;
    b.kind = s.kind;
    b.name = s.name;
    out.push_back(b);
  }
  return out;
}

void readAndRewrite(const QByteArray& input, std::vector<qv::ComponentState> states) {
  QBuffer in;
  in.setData(input);
  in.open(QIODevice::ReadOnly);
  try {
    qv::readComponents(in, states);
  } catch (const qv::PlatformError&) {
    // Damage is expected here; what was read before it must still be writable.
  }
  const QByteArray written = qv::encodeComponents(states);
  std::vector<qv::ComponentState> again = blank(states);
  QBuffer back;
  back.setData(written);
  back.open(QIODevice::ReadOnly);
  qv::readComponents(back, again);  // throws, and so fails the run, if our own output is unreadable
  if (back.pos() != written.size() || qv::encodeComponents(again) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<qv::ComponentState> mainWindow = qv::mainWindowFirstState();
  static const std::vector<qv::ComponentState> registration = qv::registrationDesignState();
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  readAndRewrite(input, mainWindow);
  readAndRewrite(input, registration);
  return 0;
}
