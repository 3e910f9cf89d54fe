// Writes a first "qvstat.dat" whose URL fields hold the given pair, and nothing else changed
// from the window's design, so a newcomer can measure against a local server at once.
#include <QCoreApplication>

#include <cstdio>

#include "persist/componentfile.h"
#include "persist/designstate.h"
#include "platform/errors.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s STATEFILE URL1 URL2\n", argv[0]);
    return 2;
  }
  std::vector<qv::ComponentState> states = qv::mainWindowFirstState();
  for (qv::ComponentState& s : states) {
    if (s.name == u"Edit1") s.text = QString::fromLocal8Bit(argv[2]);
    if (s.name == u"Edit2") s.text = QString::fromLocal8Bit(argv[3]);
  }
  try {
    qv::saveComponentsFile(QString::fromLocal8Bit(argv[1]), states);
  } catch (const qv::PlatformError& e) {
    std::fprintf(stderr, "seed_state: %s\n", e.what());
    return 1;
  }
  return 0;
}
