#pragma once

#include "database/database_error.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <variant>

namespace kvr {

// A value bound to a statement parameter: NULL, an integer, a real or a text.
using SqlValue = std::variant<std::monostate, qint64, double, QString>;

inline SqlValue toSqlValue(qint64 v) { return v; }
inline SqlValue toSqlValue(int v) { return qint64(v); }
inline SqlValue toSqlValue(bool v) { return qint64(v ? 1 : 0); }
inline SqlValue toSqlValue(double v) { return v; }
inline SqlValue toSqlValue(const QString &v) { return v; }
// Date-times are whole seconds since the epoch; the fraction is dropped.
inline SqlValue toSqlValue(const QDateTime &v)
{
    if (!v.isValid())
        throw DatabaseError(QStringLiteral("invalid date-time value"));
    return v.toSecsSinceEpoch();
}
// A date-time kept to the millisecond.
inline SqlValue toSqlMilliseconds(const QDateTime &v)
{
    if (!v.isValid())
        throw DatabaseError(QStringLiteral("invalid date-time value"));
    return v.toMSecsSinceEpoch();
}
template <class T>
SqlValue toSqlValue(const std::optional<T> &v)
{
    return v ? toSqlValue(*v) : SqlValue{};
}

} // namespace kvr
