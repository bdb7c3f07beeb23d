#pragma once

#include "model/record/record.h"

namespace kvr {

// A record flag that reads as false when its key is absent or null, and is
// always written as a boolean. Behaves like a bool in conditions.
struct FalseByDefault {
    bool value = false;

    FalseByDefault() = default;
    FalseByDefault(bool v) : value(v) {} // NOLINT: converts from bool on purpose
    operator bool() const { return value; }
    bool operator*() const { return value; }
    bool operator==(const FalseByDefault &) const = default;
};

// Read like an optional field: a missing key keeps the default.
template <>
struct IsOptional<FalseByDefault> : std::true_type {};

inline QJsonValue toJsonValue(const FalseByDefault &v) { return v.value; }
inline void fromJsonValue(const QJsonValue &json, FalseByDefault &out)
{
    if (json.isNull() || json.isUndefined()) {
        out.value = false;
        return;
    }
    if (!json.isBool())
        throwJsonType("a boolean", json);
    out.value = json.toBool();
}
inline QString toDisplayString(const FalseByDefault &v) { return toDisplayString(v.value); }

} // namespace kvr
