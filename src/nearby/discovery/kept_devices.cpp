/*
 * Decides which devices the user has a tie to, from clipboard permissions, the account's devices
 * and chat timelines. Nothing is cached here: each call reads the providers' current state. The
 * address check builds on the per-device one, while the id set is gathered separately and ignores
 * chats.
 */
#include "nearby/discovery/kept_devices.h"

#include "cloud/account/cloud_devices_notifier.h"
#include "nearby/chat/unify_message_provider.h"
#include "nearby/clipboard/device_setting_notifier.h"
#include "nearby/discovery/corvane_device.h"
#include "nearby/discovery/nearby_devices_notifier.h"

#include <algorithm>

namespace kvr {

bool isKeptDevice(Container &c, const Device &device)
{
    if (!device.did || device.did->isEmpty())
        return false;
    const QString &did = *device.did;
    if (c.read(deviceSettingProvider).state().value(did).allowed)
        return true;
    if (isOwnDeviceRecord(c, device))
        return true;
    auto &chat = c.read(unifyMessageProvider);
    if (!chat.hasTimeline(did))
        return false;
    const QString own = chat.ownUser().id;
    const QList<UnifyMessage> &items = chat.timeline(did);
    // One message from the user is enough; a timeline holding only the peer's messages does not
    // make it kept.
    return std::any_of(items.cbegin(), items.cend(), [&own](const UnifyMessage &m) { return m.user.id == own; });
}

QSet<QString> vouchedDeviceIds(Container &c)
{
    QSet<QString> ids;
    const auto &permissions = c.read(deviceSettingProvider);
    const DeviceSettings &settings = permissions.state();
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        // A device whose permission is suspended (its record moved without
        // proof) is still the one the user allowed.
        if (it->allowed || permissions.allowedBeforeSuspension(it.key()))
            ids.insert(it.key());
    }
    // These ids are added without comparing any record, unlike isOwnDeviceRecord above; the set
    // drops duplicates.
    for (const CloudDevice &device : c.read(cloudDeviceProvider).state())
        ids.insert(device.did);
    return ids;
}

bool isKeptDeviceAt(Container &c, const QString &address, const QString &did)
{
    const auto &nearby = c.read(nearbyDevicesProvider);
    const QList<KeyedDevice> &devices = nearby.state().devices;
    return std::any_of(devices.cbegin(), devices.cend(), [&](const KeyedDevice &known) {
        const Device &d = known.device;
        // An empty did matches every device at the address. isKeptDevice, which may walk a whole
        // timeline, runs only for records that pass the other tests.
        return (did.isEmpty() || d.did == did) && d.hasAddress(address) && !nearby.movedUnproven(d) &&
            isKeptDevice(c, d);
    });
}

} // namespace kvr
