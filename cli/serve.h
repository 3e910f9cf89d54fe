#pragma once
// `quorvel-cli serve`: a Prometheus exporter (cli/exporter.h) started from the command line or a
// configuration file (cli/serveconfig.h). SIGTERM and SIGINT cut a run short and end the process
// with 0; SIGHUP reads the configuration file again and keeps the old one when the new one is
// wrong.
#include <QStringList>

namespace qv::cli {

int serveCommand(const QStringList& arguments);

}  // namespace qv::cli
