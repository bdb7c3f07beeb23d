#pragma once

#include "model/nearby/device_type.h"

namespace kvr {

// A device type in the records that read an unknown type name as desktop
// (register, info and sender records); the announcement record is strict.
struct LenientDeviceType {
    DeviceType value = DeviceType::desktop;

    LenientDeviceType() = default;
    LenientDeviceType(DeviceType v) : value(v) {} // NOLINT: converts on purpose
    bool operator==(const LenientDeviceType &) const = default;
};
// Described so that records hash it; its JSON form is the name alone (below).
KVR_RECORD(LenientDeviceType, (value))

inline QJsonValue toJsonValue(const LenientDeviceType &v) { return enumName(v.value); }
inline void appendJsonText(QByteArray &out, const LenientDeviceType &v) { appendJsonString(out, enumName(v.value)); }
inline void fromJsonValue(const QJsonValue &json, LenientDeviceType &out)
{
    if (!json.isString())
        throwJsonType("an enumeration name", json);
    out.value = enumFromName<DeviceType>(json.toString()).value_or(DeviceType::desktop);
}
inline QString toDisplayString(const LenientDeviceType &v) { return enumName(v.value); }
} // namespace kvr
