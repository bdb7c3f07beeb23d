/*
 * Builds the Device through peerDevice, where ownPort and ownHttps stand in for omitted fields.
 */
#include "nearby/model/register_dto.h"

#include "nearby/model/peer_device.h"

namespace kvr {

Device RegisterDto::toDevice(const QString &ip, qint64 ownPort, bool ownHttps) const
{
    return peerDevice(*this, {ip, ownPort, ownHttps, ConnectionType::auto_});
}

} // namespace kvr
