#pragma once

#include "model/nearby/device.h"
#include "nearby/model/lenient_device_type.h"
#include "nearby/model/protocol_type.h"

namespace kvr {

// The body of a register request.
struct RegisterDto {
    std::optional<QString> did;
    QString alias;
    std::optional<QString> version;
    std::optional<QString> deviceModel;
    std::optional<LenientDeviceType> deviceType;
    QString fingerprint;
    std::optional<qint64> port;
    std::optional<ProtocolType> protocol;
    std::optional<bool> download;
    std::optional<QStringList> allIps;

    bool operator==(const RegisterDto &) const = default;

    // The peer as seen from a request of `ip`; connectType auto.
    // Bounded as boundedPeer says; throws JsonError when it refuses the record.
    Device toDevice(const QString &ip, qint64 ownPort, bool ownHttps) const;
};
KVR_RECORD(RegisterDto, (did, alias, version, deviceModel, deviceType, fingerprint, port, protocol, download, allIps))

} // namespace kvr
