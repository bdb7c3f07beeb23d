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

QString unprovenPeerNote(Container &container, const QString &did)
{
    const QString address = unprovenAddressOf(container, did);
    if (address.isEmpty())
        return {};
    const auto &nearby = container.read(nearbyDevicesProvider);
    const std::optional<Device> known = nearby.getByDid(did);
    const std::optional<Device> proven = known ? nearby.lastProvenElsewhere(*known) : std::nullopt;
    const QString group = QStringLiteral("unverifiedPeer");
    QString note = t().text(group, QStringLiteral("未验证：无法确认 %1 上的就是此前的这台设备")).arg(address) +
        t().text(group, QStringLiteral("。你的回复会发往 %1，")).arg(address);
    // A device last proven over plain HTTP is told by its address alone: back
    // there it is itself again. Its certificate proves it anywhere.
    if (proven && !proven->https && proven->ip != address)
        note += t().text(group, QStringLiteral("它回到 %1 或在设置中打开「加密」后即可再次验证")).arg(proven->ip);
    else
        note += t().text(group, QStringLiteral("它在设置中打开「加密」后即可再次验证"));
    return note;
}

QString unprovenSenderMark(const QString &address)
{
    return t().text(QStringLiteral("unprovenSender"), QStringLiteral("未验证 · 来自 %1")).arg(address);
}

QString unprovenRecipientMark(const QString &address)
{
    return t().text(QStringLiteral("unprovenSender"), QStringLiteral("未验证 · 发往 %1")).arg(address);
}

QString unprovenDestination(Container &container, const Device &peer)
{
    if (!peer.did || peer.did->isEmpty())
        return {};
    if (ownDeviceCertificate(container, peer.did))
        return isOwnDeviceRecord(container, peer) ? QString() : peer.ip;
    return unprovenAddressOf(container, *peer.did).isEmpty() ? QString() : peer.ip;
}

} // namespace kvr
