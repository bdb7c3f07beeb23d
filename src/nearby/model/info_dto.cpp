/*
 * Turns a reply into a Device through peerDevice, with the probed endpoint.
 */
#include "nearby/model/info_dto.h"

#include "nearby/model/peer_device.h"

namespace kvr {

Device InfoDto::toDevice(const QString &ip, qint64 port, bool https) const
{
    return peerDevice(*this, {ip, port, https, std::nullopt});
}

} // namespace kvr
