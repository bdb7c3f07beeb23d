#include "nearby/discovery/corvane_device.h"

#include "cloud/account/cloud_devices_notifier.h"
#include "nearby/discovery/nearby_devices_notifier.h"

namespace kvr {

std::optional<Device> getCorvaneDevice(Container &c, const QString &did)
{
    const auto &roster = c.read(cloudDeviceProvider);
    if (const auto nearby = c.read(nearbyDevicesProvider).getByDid(did))
        return roster.pinned(*nearby);
    if (const auto entry = roster.getCloudDevice(did))
        return entry->toDevice();
    return std::nullopt;
}

} // namespace kvr
