#pragma once

#include "model/nearby/device.h"
#include "nearby/model/lenient_device_type.h"

namespace kvr {

// The reply of the info and register routes.
struct InfoDto {
    QString alias;
    std::optional<QString> version;
    std::optional<QString> deviceModel;
    std::optional<LenientDeviceType> deviceType;
    std::optional<QString> fingerprint;
    std::optional<bool> download;
    std::optional<QString> did;
    std::optional<QStringList> allIps;

    bool operator==(const InfoDto &) const = default;

    // The peer as probed: its port and scheme are the probed ones.
    // Bounded as boundedPeer says; throws JsonError when it refuses the record.
    Device toDevice(const QString &ip, qint64 port, bool https) const;
};
KVR_RECORD(InfoDto, (alias, version, deviceModel, deviceType, fingerprint, download, did, allIps))

} // namespace kvr
