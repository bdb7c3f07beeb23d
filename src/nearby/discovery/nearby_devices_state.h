#pragma once

#include "model/nearby/device.h"

namespace kvr {

// A known device and the key it is kept under: its did or, for a device first
// seen without one, its fingerprint.
struct KeyedDevice {
    QString key;
    Device device;

    bool operator==(const KeyedDevice &) const = default;
};
KVR_RECORD(KeyedDevice, (key, device))

struct NearbyDevicesState {
    QStringList runningIps;     // local addresses whose subnet scan runs
    QStringList onlineFPs;      // fingerprints registered since the last clearFoundDevices
    QList<KeyedDevice> devices; // in insertion order

    bool operator==(const NearbyDevicesState &) const = default;
};
KVR_RECORD(NearbyDevicesState, (runningIps, onlineFPs, devices))

} // namespace kvr
