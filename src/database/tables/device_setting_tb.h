#pragma once

#include "database/sql/table_def.h"
#include "model/record/record.h"

namespace kvr {

// The clipboard-sync permission of one peer device.
struct DeviceSettingTbData {
    qint64 id = 0;
    QString did;
    bool enableClipboardSync = false;

    bool operator==(const DeviceSettingTbData &) const = default;
};
KVR_RECORD(DeviceSettingTbData, (id, did, enableClipboardSync))

// The values to write to device_setting_tb.
struct DeviceSettingTbCompanion {
    std::optional<qint64> id;
    std::optional<QString> did;
    std::optional<bool> enableClipboardSync;

    bool operator==(const DeviceSettingTbCompanion &) const = default;
};
KVR_RECORD(DeviceSettingTbCompanion, (id, did, enableClipboardSync))

// device_setting_tb: one row per peer device id.
struct DeviceSettingTb {
    using Row = DeviceSettingTbData;
    using Companion = DeviceSettingTbCompanion;
    static const TableDef &def();
};

} // namespace kvr
