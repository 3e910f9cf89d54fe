#pragma once
// What the capacity phase adds to every output: the figures of one direction's phase, as JSON,
// CSV and text write them. A direction without the phase gives nulls and empty cells.
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include "linerun/linereport.h"

namespace qv::cli {

// "capacity": bits_per_second, low_bits_per_second, high_bits_per_second, connections, confidence.
QJsonValue capacityJson(const DirectionReport* r);
// "loss_percent": what the load connections' kernel counted (see CapacityReport).
QJsonValue lossJson(const DirectionReport* r);
// responsiveness.download / .upload: the draft's figure and its parts.
QJsonValue responsivenessJson(const DirectionReport* r);
// Probes of the capacity phases that got no reply at all, both directions.
int loadedProbesLost(const LineReport& r);

// The CSV columns after the others, and a run's cells for them.
QByteArray capacityCsvHeader();
QList<QByteArray> capacityCsvFields(const LineReport& r);

// "Download 48.2 Mbit/s over 8 connections (one connection: 11.3 Mbit/s ±0.4 %)" and how the
// phase went; empty without the phase.
QString capacityText(const DirectionReport& r, bool upload);

}  // namespace qv::cli
