/*
 * Tells which records are the account's own devices and how far each is proven, by holding the
 * account's roster against the nearby list. ownDeviceCertificate is the base: the checks compare a
 * record's or a connection's fingerprint with the certificate it returns. isOwnDeviceRecord is the
 * strict test, which also asks for HTTPS and the nearby notifier's proof; standsForOwnDevice asks
 * for neither. Nothing is stored here, so each call reflects the providers' present state.
 */
#include "nearby/discovery/corvane_device.h"

#include "cloud/account/cloud_devices_notifier.h"
#include "nearby/discovery/nearby_devices_notifier.h"

namespace kvr {

bool sameCertificate(const QString &known, const QString &other)
{
    const QString x = known.trimmed();
    // An empty known fingerprint matches nothing, not even another empty one, so two missing
    // certificates never pass for the same.
    return !x.isEmpty() && x.compare(other.trimmed(), Qt::CaseInsensitive) == 0;
}

std::optional<QString> ownDeviceCertificate(Container &c, const std::optional<QString> &did)
{
    if (!did || did->isEmpty())
        return std::nullopt;
    auto &roster = c.read(cloudDeviceProvider);
    Device listed;
    listed.did = did;
    if (!roster.isMyDevice(listed))
        return std::nullopt;
    const QString named = roster.getCloudDevice(did)->fingerprint.trimmed();
    if (named.isEmpty())
        return std::nullopt;
    return named;
}

bool isOwnDevicePeer(Container &c, const Device &peer, const QString &presentedFingerprint)
{
    // Judged by the fingerprint the connection presented; the one written in peer is only a claim
    // and is not consulted.
    const auto certificate = ownDeviceCertificate(c, peer.did);
    return certificate && sameCertificate(*certificate, presentedFingerprint);
}

bool isOwnDeviceRecord(Container &c, const Device &record)
{
    if (!record.https)
        return false;
    const auto certificate = ownDeviceCertificate(c, record.did);
    return certificate && sameCertificate(*certificate, record.fingerprint) &&
        c.read(nearbyDevicesProvider).provenOwnDevice(record);
}

Device pinnedToOwnCertificate(Container &c, const Device &peer)
{
    const auto certificate = ownDeviceCertificate(c, peer.did);
    if (!certificate)
        return peer;
    // The roster's fingerprint replaces whatever the record claims, on a copy. A peer without a
    // named certificate goes back unchanged, with its own fingerprint.
    Device copy = peer;
    copy.fingerprint = *certificate;
    return copy;
}

std::optional<Device> ownDeviceOnLan(Container &c, const QString &did)
{
    const auto nearby = c.read(nearbyDevicesProvider).getByDid(did);
    if (!nearby || !isOwnDeviceRecord(c, *nearby))
        return std::nullopt;
    return nearby;
}

bool standsForOwnDevice(Container &c, const Device &record)
{
    const auto certificate = ownDeviceCertificate(c, record.did);
    return certificate && sameCertificate(*certificate, record.fingerprint);
}

std::optional<Device> getCorvaneDevice(Container &c, const QString &did)
{
    // A proven record is returned whole. Otherwise the roster's entry is the base, and only the
    // address fields may come from the nearby list.
    if (auto near = ownDeviceOnLan(c, did))
        return near;
    const auto entry = c.read(cloudDeviceProvider).getCloudDevice(did);
    if (!entry)
        return std::nullopt;
    Device device = entry->toDevice();
    // The roster's entry tells no address: the device is shown where the
    // local network sees it, which proves nothing (its row says so).
    if (const auto seen = c.read(nearbyDevicesProvider).getByDid(did); seen && standsForOwnDevice(c, *seen)) {
        device.ip = seen->ip;
        device.port = seen->port;
        device.https = seen->https;
        device.allIps = seen->allIps;
    }
    return device;
}

bool isOwnDeviceShown(Container &c, const Device &device)
{
    if (!device.did)
        return false;
    auto shown = getCorvaneDevice(c, *device.did);
    if (!shown)
        return false;
    Device given = device;
    // Cleared on both sides, so a difference in state alone does not make it another device.
    given.state.reset();
    shown->state.reset();
    if (*shown == given || isOwnDeviceRecord(c, device))
        return true;
    // The row's roster entry, chosen before the device was proven on the
    // local network (the open conversation follows it to where the list says
    // it serves): no record a peer gives of itself is that.
    Device listed = c.read(cloudDeviceProvider).getCloudDevice(device.did)->toDevice();
    // With the address fields made equal, only the rest of the roster's entry can differ, so the
    // row still matches after the device's address changed.
    listed.ip = given.ip;
    listed.port = given.port;
    listed.https = given.https;
    listed.allIps = given.allIps;
    return listed == given;
}

OwnDeviceStanding ownDeviceStanding(Container &c, const QString &did)
{
    Device listed;
    listed.did = did;
    if (did.isEmpty() || !c.read(cloudDeviceProvider).isMyDevice(listed))
        return OwnDeviceStanding::notOwn;
    const auto certificate = ownDeviceCertificate(c, did);
    if (!certificate)
        return OwnDeviceStanding::noCertificate;
    // Verified only while it proves itself now: proven where it serves, and
    // online there.
    const auto &nearby = c.read(nearbyDevicesProvider);
    const auto record = nearby.getByDid(did);
    if (!record || !nearby.state().onlineFPs.contains(record->fingerprint))
        return OwnDeviceStanding::unseen;
    // The order picks the reason reported. A plain HTTP record with a foreign fingerprint gives
    // otherCertificate, not plainHttp; what remains at the end has the right certificate and
    // HTTPS, and lacks only the nearby notifier's proof.
    if (ownDeviceOnLan(c, did))
        return OwnDeviceStanding::proven;
    if (!sameCertificate(*certificate, record->fingerprint))
        return OwnDeviceStanding::otherCertificate;
    if (!record->https)
        return OwnDeviceStanding::plainHttp;
    return OwnDeviceStanding::unproven;
}

std::optional<Device> ownDeviceSeenUnproven(Container &c, const QString &did)
{
    const OwnDeviceStanding standing = ownDeviceStanding(c, did);
    // Both standings mean the record is online and carries the roster's fingerprint. One with
    // another certificate is left out, as nothing ties it to the device but its did.
    if (standing != OwnDeviceStanding::plainHttp && standing != OwnDeviceStanding::unproven)
        return std::nullopt;
    return c.read(nearbyDevicesProvider).getByDid(did);
}

} // namespace kvr
