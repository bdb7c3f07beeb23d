#include "nearby/discovery/claimed_origin.h"

#include "core/i18n/translations.h"
#include "core/state/container.h"
#include "nearby/discovery/corvane_device.h"
#include "nearby/discovery/nearby_devices_notifier.h"

namespace kvr {

QString unprovenOriginNotice(Container &container, const QString &did, const QString &address)
{
    if (did.isEmpty())
        return {};
    const auto &nearby = container.read(nearbyDevicesProvider);
    const std::optional<Device> known = nearby.getByDid(did);
    if (!known)
        return {};
    // A record that moved the device here without proof is not the device
    // the user knows, though the list shows it here.
    std::optional<Device> proven = nearby.lastProvenElsewhere(*known);
    if (!proven && !known->hasAddress(address))
        proven = known;
    if (!proven || proven->hasAddress(address))
        return {};
    return t()
        .text(QStringLiteral("unprovenOrigin"), QStringLiteral("注意：此请求来自 %1，不是 %2 此前所在的地址 %3。"))
        .arg(address, proven->alias, proven->ip);
}

QString unprovenSenderAddress(Container &container, const QString &did, const QString &address,
                              const QString &presentedFingerprint)
{
    // One of the account's devices proves itself by the certificate the
    // account names for it, presented on this very connection, and by
    // nothing the local network holds: whatever record of its did the list
    // has (none, a silent one, one pushed out and heard again) is no proof.
    if (const auto named = ownDeviceCertificate(container, did))
        return sameCertificate(*named, presentedFingerprint) ? QString() : address;
    const auto &nearby = container.read(nearbyDevicesProvider);
    const std::optional<Device> known = nearby.getByDid(did);
    if (!known)
        return {};
    const std::optional<Device> lastProven = nearby.lastProvenElsewhere(*known);
    const Device &proven = lastProven ? *lastProven : *known;
    if (!proven.fingerprint.isEmpty() && presentedFingerprint == proven.fingerprint)
        return {};
    if (!lastProven && !nearby.movedUnproven(*known) && known->hasAddress(address))
        return {};
    return address;
}

QString unprovenAddressOf(Container &container, const QString &did)
{
    const auto &nearby = container.read(nearbyDevicesProvider);
    const std::optional<Device> known = nearby.getByDid(did);
    if (!known || (!nearby.movedUnproven(*known) && !nearby.lastProvenElsewhere(*known)) ||
        nearby.provesItselfWhereListed(*known))
        return {};
    return known->ip;
}

QString unprovenSenderMark(const QString &address)
{
    return t().text(QStringLiteral("unprovenSender"), QStringLiteral("未验证 · 来自 %1")).arg(address);
}

} // namespace kvr
