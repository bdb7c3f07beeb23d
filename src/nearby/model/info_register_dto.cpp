/*
 * Builds a Device through peerDevice, passing ownPort and ownHttps beside the record's optional
 * port and protocol.
 */
#include "nearby/model/info_register_dto.h"

#include "nearby/model/peer_device.h"

namespace kvr {

Device InfoRegisterDto::toDevice(const QString &ip, qint64 ownPort, bool ownHttps) const
{
    return peerDevice(*this, {ip, ownPort, ownHttps, std::nullopt});
}

} // namespace kvr
