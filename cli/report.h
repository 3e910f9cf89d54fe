#pragma once
// The outputs of `quorvel-cli measure`: a readable block, one JSON object per run (a line of its
// own, for JSON-lines files), or CSV. All UTF-8.
#include <QByteArray>
#include <QString>

#include <optional>

#include "cli/measurerun.h"

namespace qv::cli {

enum class Format { Text, Json, Csv };

// "text", "json" or "csv".
std::optional<Format> parseFormat(const QString& name);

// Version of the JSON object's layout; raised when a field changes meaning or goes.
inline constexpr int kJsonSchema = 1;

QByteArray formatMeasureReport(const MeasureReport& report, Format format);

}  // namespace qv::cli
