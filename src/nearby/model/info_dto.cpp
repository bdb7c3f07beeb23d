#include "nearby/model/info_dto.h"

#include "nearby/model/peer_bounds.h"

namespace kvr {

Device InfoDto::toDevice(const QString &ip, qint64 port, bool https) const
{
    Device d;
    d.did = did;
    d.ip = ip;
    d.version = version.value_or(QStringLiteral("2.0"));
    d.port = port;
    d.https = https;
    d.fingerprint = fingerprint.value_or(QString());
    d.alias = alias;
    d.deviceModel = deviceModel;
    d.deviceType = deviceType ? deviceType->value : DeviceType::desktop;
    d.download = download.value_or(false);
    d.allIps = allIps;
    return boundedPeer(std::move(d));
}

} // namespace kvr
