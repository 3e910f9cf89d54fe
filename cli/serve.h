#pragma once
// `quorvel-cli serve`: a Prometheus exporter. Each target is measured on its own schedule
// (cli/schedule.h), one run at a time, and the results are served over HTTP:
//
//   timer ─> runDue() ─> MeasureRun::exec() ─> record: metrics, a JSON line on stdout, stderr
//                          (nested event loop)
//   /metrics, /-/healthy, /-/ready: answered from stored results by the same event loop, which
//   the nested loops of a run keep turning, so a scrape is served while a download goes on.
//
// SIGTERM and SIGINT cut a run short and end the process with 0; SIGHUP reads the configuration
// file again and keeps the old one when the new one is wrong.
#include <QStringList>

namespace qv::cli {

int serveCommand(const QStringList& arguments);

}  // namespace qv::cli
