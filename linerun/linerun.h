#pragma once
// One measurement of a line as `measure` and each exporter target make it: the downloads (one URL
// or two), then the upload when one is asked for, sharing one byte budget, with the bufferbloat
// warnings once both directions are in.
#include <QString>

#include <functional>

#include "linerun/linereport.h"

namespace qv::cli {

struct LineRequest {
  // The downloads; url1 empty: the upload alone.
  MeasureOptions options;
  QString uploadUrl;  // empty: no upload
};

// Runs the downloads and the upload through `runOne`; `stopped` (Ctrl-C, a deadline) is asked
// between them, and a stopped line makes no upload after its downloads. The log's entry is written
// once the whole line is in, and only when nothing interrupted it.
LineReport measureLine(const LineRequest& request, const std::function<DirectionReport(const MeasureOptions&)>& runOne,
                       const std::function<bool()>& stopped);

// Two fixed files whose downloads cannot fit the line's budget: with an upload they may take half
// of it, the upload keeps the rest. The files' sizes are asked of the server with a one-byte range
// each. The reason with its figures, or empty when they fit or a size is not known (the run's own
// budget check then stops it).
QString fixedFilesProblem(const MeasureOptions& options, bool upload);

// The log can take an entry: checked before any run rather than found out after it. A file made
// for the check is removed again, so that a run without a result leaves none.
// reason: the system's words when it cannot.
bool logWritable(const QString& name, QString* reason = nullptr);

}  // namespace qv::cli
