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

bool isOwnDevicePeer(Container &c, const Device &peer, const QString &presentedFingerprint)
{
    const auto &roster = c.read(cloudDeviceProvider);
    Device presented = peer;
    presented.fingerprint = presentedFingerprint;
    if (!roster.isMyDevice(presented))
        return false;
    const auto entry = roster.getCloudDevice(peer.did);
    if (!entry->fingerprint.trimmed().isEmpty())
        return true; // isMyDevice compared it
    const auto known = c.read(nearbyDevicesProvider).getByDid(*peer.did);
    return known && CloudDevicesNotifier::sameFingerprint(known->fingerprint, presentedFingerprint);
}

} // namespace kvr
