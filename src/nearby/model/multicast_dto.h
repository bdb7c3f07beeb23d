#pragma once

#include "model/nearby/device.h"
#include "nearby/model/protocol_type.h"

namespace kvr {

// The UDP announcement (announcement true) and the UDP answer (false).
struct MulticastDto {
    std::optional<QString> did;
    QString alias;
    std::optional<QString> version;
    std::optional<QString> deviceModel;
    std::optional<DeviceType> deviceType; // strict: an unknown name fails the read
    QString fingerprint;
    std::optional<qint64> port;
    std::optional<ProtocolType> protocol;
    std::optional<bool> download;
    std::optional<bool> announcement;
    std::optional<bool> announce;
    std::optional<QStringList> allIps;

    bool operator==(const MulticastDto &) const = default;

    // The peer as seen from a datagram of `ip`; the port and scheme default to
    // this device's settings.
    // Bounded as boundedPeer says; throws JsonError when it refuses the record.
    Device toDevice(const QString &ip, qint64 ownPort, bool ownHttps, const std::optional<QStringList> &allIps) const;
};
KVR_RECORD(MulticastDto,
           (did, alias, version, deviceModel, deviceType, fingerprint, port, protocol, download, announcement, announce,
            allIps))

} // namespace kvr
