#pragma once

#include "model/record/record.h"

namespace kvr {

// One peer's clipboard-sync permission.
struct DeviceSetting {
    bool allowed = false;

    bool operator==(const DeviceSetting &) const = default;
};
KVR_RECORD(DeviceSetting, (allowed))

// Every peer's permission, by device id.
using DeviceSettings = QMap<QString, DeviceSetting>;

} // namespace kvr
