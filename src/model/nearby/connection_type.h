#pragma once

#include "model/record/record.h"

namespace kvr {

// How a peer record was learned. On the wire the first value is "auto",
// which C++ reserves, so it is spelt auto_ here and mapped below.
enum class ConnectionType { auto_, qrScan, input, bluetooth, loginAuto, unknown };
KVR_ENUM(ConnectionType, auto_, qrScan, input, bluetooth, loginAuto, unknown)

// The wire name of a connection type ("auto", "qrScan", ...).
QString connectionTypeName(ConnectionType type);
std::optional<ConnectionType> connectionTypeFromName(const QString &name);

QJsonValue toJsonValue(ConnectionType type);
void fromJsonValue(const QJsonValue &json, ConnectionType &out);
QString toDisplayString(ConnectionType type);

} // namespace kvr
