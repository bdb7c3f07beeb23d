#include "nearby/model/info_register_dto.h"

#include "nearby/model/peer_bounds.h"

namespace kvr {

Device InfoRegisterDto::toDevice(const QString &ip, qint64 ownPort, bool ownHttps) const
{
    Device d;
    d.did = did;
    d.ip = ip;
    d.version = version.value_or(QStringLiteral("2.0"));
    d.port = port.value_or(ownPort);
    d.https = protocol ? *protocol == ProtocolType::https : ownHttps;
    d.fingerprint = fingerprint.value_or(QString());
    d.alias = alias;
    d.deviceModel = deviceModel;
    d.deviceType = deviceType ? deviceType->value : DeviceType::desktop;
    d.download = download.value_or(false);
    return boundedPeer(std::move(d));
}

} // namespace kvr
