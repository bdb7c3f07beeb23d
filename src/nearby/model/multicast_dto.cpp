#include "nearby/model/multicast_dto.h"

#include "nearby/model/peer_bounds.h"

namespace kvr {

Device MulticastDto::toDevice(const QString &ip, qint64 ownPort, bool ownHttps,
                              const std::optional<QStringList> &ips) const
{
    Device d;
    d.did = did;
    d.ip = ip;
    d.version = version.value_or(QStringLiteral("2.0"));
    d.port = port.value_or(ownPort);
    d.https = protocol ? *protocol == ProtocolType::https : ownHttps;
    d.fingerprint = fingerprint;
    d.alias = alias;
    d.deviceModel = deviceModel;
    d.deviceType = deviceType.value_or(DeviceType::desktop);
    d.download = download.value_or(false);
    d.allIps = ips;
    return boundedPeer(std::move(d));
}

} // namespace kvr
