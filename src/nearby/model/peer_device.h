#pragma once

#include "model/nearby/device.h"
#include "nearby/model/lenient_device_type.h"
#include "model/nearby/peer_bounds.h"
#include "nearby/model/protocol_type.h"

namespace kvr {

// Where a peer's record came from, and what this device assumes for what the
// record leaves out.
struct PeerSource {
    QString ip;                                // the address the record came from
    qint64 port = 0;                           // when the record names no port (or carries none: the probed port)
    bool https = false;                        // when the record names no protocol (or carries none: the probed scheme)
    std::optional<ConnectionType> connectType; // how the record was learned, when that is told
};

namespace detail {

inline DeviceType peerDeviceType(const std::optional<DeviceType> &type) { return type.value_or(DeviceType::desktop); }
inline DeviceType peerDeviceType(const std::optional<LenientDeviceType> &type)
{
    return type ? type->value : DeviceType::desktop;
}
inline QString peerText(const QString &text) { return text; }
inline QString peerText(const std::optional<QString> &text) { return text.value_or(QString()); }

} // namespace detail

// The Device this device keeps for a peer's description of itself, whichever
// record carried it (announcement, register request, info reply, the sender
// of an offer). Bounded as boundedPeer says; throws JsonError when it refuses
// the record.
template <typename Record>
Device peerDevice(const Record &record, const PeerSource &source)
{
    Device d;
    d.did = record.did;
    d.ip = source.ip;
    d.version = record.version.value_or(QStringLiteral("2.0"));
    d.port = source.port;
    d.https = source.https;
    if constexpr (requires { record.port; }) {
        d.port = record.port.value_or(source.port);
        if (record.protocol)
            d.https = *record.protocol == ProtocolType::https;
    }
    d.fingerprint = detail::peerText(record.fingerprint);
    d.alias = record.alias;
    d.deviceModel = record.deviceModel;
    d.deviceType = detail::peerDeviceType(record.deviceType);
    d.download = record.download.value_or(false);
    d.connectType = source.connectType;
    if constexpr (requires { record.allIps; })
        d.allIps = record.allIps;
    return boundedPeer(std::move(d));
}

// This device's description of itself in a record of `Record`'s kind.
template <typename Record>
Record peerRecord(const Device &own)
{
    Record r;
    r.did = own.did;
    r.alias = own.alias;
    r.version = own.version;
    r.deviceModel = own.deviceModel;
    r.deviceType = own.deviceType;
    r.fingerprint = own.fingerprint;
    r.download = own.download.value;
    if constexpr (requires { r.port; }) {
        r.port = own.port;
        r.protocol = own.https ? ProtocolType::https : ProtocolType::http;
    }
    if constexpr (requires { r.allIps; })
        r.allIps = own.allIps;
    return r;
}

} // namespace kvr
