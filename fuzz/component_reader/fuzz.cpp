// Any bytes through the component record reader, as both state files would be read. Whatever the
// reader keeps must write out again and read back to the same bytes.
#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "persist/componentstream.h"
#include "persist/designstate.h"
#include "platform/errors.h"

namespace {

// Kind and name only: every property at the default a record leaves out, so what comes back from a
// written record is exactly what was written.
qv::ComponentState blank(const qv::ComponentState& s) {
  qv::ComponentState b;
  b.kind = s.kind;
  b.name = s.name;
  return b;
}

// The states written out and read back into blank states of the same kinds: the same bytes again,
// all of them used.
void expectRoundTrip(std::span<const qv::ComponentState> states, std::span<const qv::ComponentState> blanks) {
  const QByteArray written = qv::encodeComponents(states);
  std::vector<qv::ComponentState> again(blanks.begin(), blanks.begin() + static_cast<std::ptrdiff_t>(states.size()));
  // Throws, and so fails the run, if our own output is unreadable.
  const qsizetype used = qv::readComponents(written, again);
  if (used != written.size() || qv::encodeComponents(again) != written) std::abort();
}

// A state file's design state. Records are matched to states by position, each read on its own, so
// the states after the record where an input ends or breaks keep their design state; that part
// round-trips once, here, and every input checks only the records it reached.
struct Target {
  explicit Target(std::vector<qv::ComponentState> states) : design(std::move(states)) {
    for (const qv::ComponentState& s : design) blanks.push_back(blank(s));
    expectRoundTrip(design, blanks);
  }
  std::vector<qv::ComponentState> design;
  std::vector<qv::ComponentState> blanks;
};

void readAndRewrite(QByteArrayView input, const Target& t) {
  std::vector<qv::ComponentState> states;
  states.reserve(t.design.size());
  qsizetype pos = 0;
  for (const qv::ComponentState& d : t.design) {
    states.push_back(d);
    try {
      pos += qv::readComponents(input.sliced(pos), std::span(&states.back(), 1));
    } catch (const qv::PlatformError&) {
      // Damage is expected here; what was read before it must still be writable.
      break;
    }
  }
  expectRoundTrip(states, t.blanks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Target mainWindow(qv::mainWindowFirstState());
  static const Target registration(qv::registrationDesignState());
  const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  readAndRewrite(input, mainWindow);
  readAndRewrite(input, registration);
  return 0;
}
