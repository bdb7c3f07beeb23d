#pragma once

#include "core/record/record.h"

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
};
KVR_RECORD(CloudDevice, (id, uuid, did, ip, version, port, https, fingerprint, alias, deviceModel, deviceType,
                         allIps, userId))

} // namespace kvr
