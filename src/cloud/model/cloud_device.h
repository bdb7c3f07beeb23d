#pragma once

#include "model/record/record.h"
#include "model/nearby/device.h"

namespace kvr {

// A device registered to the account, as the device list and the device
// pushes carry it.
struct CloudDevice {
    qint64 id = 0;
    QString uuid;
    QString did;
    QString ip;
    QString version;
    qint64 port = 0;
    bool https = false;
    QString fingerprint;
    QString alias;
    QString deviceModel;
    QString deviceType; // a DeviceType name, any case
    QString allIps;
    qint64 userId = 0;

    bool operator==(const CloudDevice &) const = default;

    // The local-network record by which a send addresses this device.
    Device toDevice() const;
};
KVR_RECORD(CloudDevice,
           (id, uuid, did, ip, version, port, https, fingerprint, alias, deviceModel, deviceType, allIps, userId))

// The DeviceType whose name equals the text without regard to case; unknown
// for any other text.
DeviceType convertDeviceType(const QString &name);

} // namespace kvr
