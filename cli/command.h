#pragma once
// The command line of quorvel-cli: a command per file, each with --help, and --help/--version for
// the program. Each returns the exit status.
#include <QStringList>

namespace qv::cli {

// Picks the command by its name and runs it with the rest of the arguments.
int runCommand(const QStringList& arguments);

// `measure URL` or `measure URL1 URL2`, with or without `--upload URL` (measurecommand.cpp).
int measureCommand(const QStringList& arguments);
// `history [FILE]`: the entries of a result log as text, JSON or CSV (historycommand.cpp).
int historyCommand(const QStringList& arguments);
// `serve`: a Prometheus exporter (exporter/exporter.h) started from the command line or a
// configuration file (exporter/serveconfig.h). SIGTERM and SIGINT cut a run short and end the
// process with 0; SIGHUP reads the configuration file again and keeps the old one when the new
// one is wrong (servecommand.cpp).
int serveCommand(const QStringList& arguments);

}  // namespace qv::cli
