/*
 * Translates connection types to and from wire names; the JSON and display functions go through
 * the same mapping.
 */
#include "model/nearby/connection_type.h"

namespace kvr {

QString connectionTypeName(ConnectionType type)
{
    return type == ConnectionType::auto_ ? QStringLiteral("auto") : enumName(type);
}

std::optional<ConnectionType> connectionTypeFromName(const QString &name)
{
    if (name == QLatin1String("auto"))
        return ConnectionType::auto_;
    // The C++ spelling is no wire name: without this check it would go on to enumFromName, which
    // works from the enumerators' own names.
    if (name == QLatin1String("auto_"))
        return std::nullopt;
    return enumFromName<ConnectionType>(name);
}

QJsonValue toJsonValue(ConnectionType type) { return connectionTypeName(type); }

void fromJsonValue(const QJsonValue &json, ConnectionType &out)
{
    if (!json.isString())
        throwJsonType("an enumeration name", json);
    const auto value = connectionTypeFromName(json.toString());
    if (!value)
        throw JsonError(QStringLiteral("unknown value \"%1\"").arg(json.toString()));
    // Assigned only once the name is known, so a failed read leaves out untouched.
    out = *value;
}

QString toDisplayString(ConnectionType type) { return connectionTypeName(type); }

} // namespace kvr
