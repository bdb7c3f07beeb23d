#pragma once

#include "model/nearby/device.h"

namespace kvr {

// A known device and the key it is kept under: its did or, for a device first
// seen without one, its fingerprint.
struct KeyedDevice {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT)
    Q_PROPERTY(kvr::Device device MEMBER device CONSTANT)
public:
    QString key;
    Device device;

    bool operator==(const KeyedDevice &) const = default;
};
KVR_RECORD(KeyedDevice, (key, device))

// QML: `nearbyDevicesState`, its devices `keyedDevice`s.
struct NearbyDevicesState {
    Q_GADGET
    Q_PROPERTY(QStringList runningIps MEMBER runningIps CONSTANT)
    Q_PROPERTY(QStringList onlineFPs MEMBER onlineFPs CONSTANT)
    Q_PROPERTY(QList<kvr::KeyedDevice> devices MEMBER devices CONSTANT)
public:
    QStringList runningIps;     // local addresses whose subnet scan runs
    QStringList onlineFPs;      // fingerprints registered since the last clearFoundDevices
    QList<KeyedDevice> devices; // in insertion order

    bool operator==(const NearbyDevicesState &) const = default;
};
KVR_RECORD(NearbyDevicesState, (runningIps, onlineFPs, devices))

} // namespace kvr
