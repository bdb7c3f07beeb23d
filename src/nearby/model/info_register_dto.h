#pragma once

#include "model/nearby/device.h"
#include "nearby/model/lenient_device_type.h"
#include "nearby/model/protocol_type.h"

namespace kvr {

// The sender's own description inside an upload offer; it carries no
// address list.
struct InfoRegisterDto {
    std::optional<QString> did;
    QString alias;
    std::optional<QString> version;
    std::optional<QString> deviceModel;
    std::optional<LenientDeviceType> deviceType;
    std::optional<QString> fingerprint;
    std::optional<qint64> port;
    std::optional<ProtocolType> protocol;
    std::optional<bool> download;

    bool operator==(const InfoRegisterDto &) const = default;

    // Bounded as boundedPeer says; throws JsonError when it refuses the record.
    Device toDevice(const QString &ip, qint64 ownPort, bool ownHttps) const;
};
KVR_RECORD(InfoRegisterDto, (did, alias, version, deviceModel, deviceType, fingerprint, port, protocol, download))

} // namespace kvr
