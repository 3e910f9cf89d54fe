#pragma once
// The command line of quorvel-cli: `measure URL1 URL2` and `history [FILE]`, each with --help,
// and --help/--version for the program. Returns the exit status.
#include <QStringList>

namespace qv::cli {

int runCommand(const QStringList& arguments);

}  // namespace qv::cli
