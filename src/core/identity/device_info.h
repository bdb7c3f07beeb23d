#pragma once

#include "model/record/record.h"
#include "core/state/container.h"
#include "model/nearby/device_type.h"

namespace kvr {

// Raw facts about this machine.
struct DeviceInfoResult {
    QString deviceId;
    DeviceType deviceType = DeviceType::desktop;
    std::optional<QString> deviceModel;
    QString computerName;

    bool operator==(const DeviceInfoResult &) const = default;
};
KVR_RECORD(DeviceInfoResult, (deviceId, deviceType, deviceModel, computerName))

// The stable device id: "sp_" + MD5 of a new UUID v4 text, made on first use
// and kept under "__device_id" in the preferences store.
QString getDeviceId();

// The raw facts of this machine, computed once per process.
DeviceInfoResult getDeviceInfo();

// Read without its start-up override it fails with "deviceRawInfoProvider not initialized".
inline const auto deviceRawInfoProvider = requiredOverride<DeviceInfoResult>("deviceRawInfoProvider");

// The raw facts with the settings' device type and model overrides applied.
class DeviceInfoNotifier : public Notifier<DeviceInfoResult> {
    Q_OBJECT
protected:
    DeviceInfoResult build() override;
};

inline const NotifierProvider<DeviceInfoNotifier> deviceInfoProvider{"deviceInfoProvider"};

} // namespace kvr
