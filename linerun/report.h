#pragma once
// The outputs of `quorvel-cli measure`: a readable block, one JSON object per run (a line of its
// own, for JSON-lines files), CSV, or an OpenMetrics exposition (linerun/openmetrics.h). All UTF-8.
#include <QByteArray>
#include <QString>

#include <optional>

#include "linerun/linereport.h"

namespace qv::cli {

enum class Format { Text, Json, Csv, OpenMetrics };

// "text", "json", "csv" or "openmetrics".
std::optional<Format> parseFormat(const QString& name);

// Version of the JSON object's layout; raised when a field changes meaning or goes.
inline constexpr int kJsonSchema = 1;

// The result word of the JSON and CSV outputs: accepted, ended, marked, refused, error,
// interrupted (stopped: a finished run without an outcome, which should not happen).
QString resultName(const DirectionReport& report);

QByteArray formatMeasureReport(const LineReport& report, Format format);

}  // namespace qv::cli
