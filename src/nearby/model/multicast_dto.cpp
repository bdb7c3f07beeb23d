/*
 * Builds a Device through peerDevice, with the caller's address list.
 */
#include "nearby/model/multicast_dto.h"

#include "nearby/model/peer_device.h"

namespace kvr {

Device MulticastDto::toDevice(const QString &ip, qint64 ownPort, bool ownHttps,
                              const std::optional<QStringList> &ips) const
{
    MulticastDto record = *this;
    // Overwrites the copy's list even when ips is nullopt, so the record's own never reaches
    // peerDevice.
    record.allIps = ips;
    return peerDevice(record, {ip, ownPort, ownHttps, std::nullopt});
}

} // namespace kvr
