/*
 * Holds the certificate pinned for each of the account's devices and decides when a new pin may be
 * made. The state is read from the settings store, so each change goes to the store first and then
 * rebuilds the state from it. Pins come about in two ways: prove has the record's own server
 * answer for its certificate, and choose takes the person's word. proveListed starts the first way
 * when the roster changes, and forget removes a pin together with the claimants known under it.
 */
#include "nearby/discovery/own_device_pins.h"

#include "cloud/account/cloud_devices_notifier.h"
#include "cloud/account/user_provider.h"
#include "core/logging/logger.h"
#include "core/settings/persistence_service.h"
#include "nearby/discovery/corvane_device.h"
#include "nearby/discovery/nearby_devices_notifier.h"

#include <algorithm>

namespace kvr {

static const Logger log("NearbyDevices");

QHash<QString, QString> OwnDevicePins::build()
{
    auto &user = container().read(userProvider);
    rebuildOn(user);
    // Connected once, though build runs again on each rebuild: a second connection would have
    // proveListed run twice for one roster change.
    if (!m_watchingRoster) {
        m_watchingRoster = true;
        // After the roster has published (not while it does).
        connect(&container().read(cloudDeviceProvider), &NotifierBase::stateChanged, this, &OwnDevicePins::proveListed,
                Qt::QueuedConnection);
    }
    QHash<QString, QString> pins;
    // An id of 0 stands for no account, whether signed out or not yet known, and gives an empty
    // map.
    const qint64 userId = user.isLogined() ? user.getUserId() : 0;
    if (userId == 0)
        return pins;
    for (const OwnDevicePin &pin : container().read(persistenceProvider)->getOwnDevicePins()) {
        // The first stored pin of a did wins: with rows A and then B for one did, the map holds A.
        if (pin.userId == userId && !pins.contains(pin.did))
            pins.insert(pin.did, pin.fingerprint);
    }
    return pins;
}

std::optional<QString> OwnDevicePins::pinFor(const QString &did) const
{
    const auto it = state().constFind(did);
    return it == state().constEnd() ? std::nullopt : std::optional<QString>(*it);
}

bool OwnDevicePins::pinned(const Device &record) const
{
    const auto pin = record.did ? pinFor(*record.did) : std::nullopt;
    return pin && sameCertificate(*pin, record.fingerprint);
}

bool OwnDevicePins::mayProve(const Device &record) const
{
    // The checks on the record itself come first, since the did is dereferenced in all that
    // follows.
    if (!record.did || record.did->isEmpty() || !record.https || record.fingerprint.trimmed().isEmpty())
        return false;
    if (!container().read(userProvider).isLogined() || pinFor(*record.did))
        return false;
    const auto entry = container().read(cloudDeviceProvider).getCloudDevice(record.did);
    if (!entry || !entry->fingerprint.trimmed().isEmpty())
        return false;
    // Two certificates under the did are the person's to settle.
    const QList<Device> claimants = container().read(nearbyDevicesProvider).claimantsOf(*record.did);
    // An empty list passes, as does one that holds only the record's own certificate; a single
    // different one is enough to refuse.
    return std::all_of(claimants.cbegin(), claimants.cend(), [&record](const Device &known) {
        return sameCertificate(record.fingerprint, known.fingerprint);
    });
}

QFuture<bool> OwnDevicePins::prove(const Device &record, DeviceClaims::Channel channel)
{
    // Without a call-back the answer is still meaningful: true for a record whose certificate is
    // already pinned, false for one that cannot make a pin.
    if (!mayProve(record))
        return QtFuture::makeReadyFuture(pinned(record));
    // The record's own server must answer as it, under its certificate.
    DeviceClaims::Judgement serves;
    serves.verdict = DeviceClaims::Verdict::verify;
    serves.record = record;
    serves.proven = true;
    serves.askClaim = true;
    // Noted before the call, because another account may be signed in by the time the answer
    // arrives; a pin must not land in that one.
    const qint64 userId = container().read(userProvider).getUserId();
    // The continuation has this object as its context, so it runs in this object's thread, where
    // the state may be read and rebuilt.
    return container()
        .read(nearbyDevicesProvider)
        .claims()
        .verify(container(), record, serves, channel)
        .then(this, [this, record, userId](bool served) {
            const QString &did = *record.did;
            // Still the account that asked, still nothing pinned, and still
            // no other certificate known under the did.
            if (!served || container().read(userProvider).getUserId() != userId || !mayProve(record))
                return pinned(record);
            if (!store(did, record.fingerprint))
                return false;
            log.info(QStringLiteral("%1 (%2, did: %3) proved its certificate %4: pinned for the account")
                         .arg(record.alias, record.ip, did, record.fingerprint));
            rebuild();
            return true;
        });
}

// The pin goes to whoever is signed in at this moment, so callers check the account just before.
// An exception from the store becomes false, on which they leave the state as it was.
bool OwnDevicePins::store(const QString &did, const QString &fingerprint)
{
    try {
        return container()
            .read(persistenceProvider)
            ->addOwnDevicePin({container().read(userProvider).getUserId(), did, fingerprint});
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("Storing the certificate of an own device failed"), QString::fromUtf8(e.what()));
        return false;
    }
}

// Unlike mayProve, this does not ask whether other certificates claim the did, since settling that
// is its purpose; the other conditions on account, roster and existing pin remain.
bool OwnDevicePins::choose(const Device &claimant)
{
    if (!claimant.did || claimant.fingerprint.trimmed().isEmpty() || !container().read(userProvider).isLogined() ||
        pinFor(*claimant.did))
        return false;
    const auto entry = container().read(cloudDeviceProvider).getCloudDevice(claimant.did);
    // store stands last in the condition, so nothing is written unless the roster lists the did
    // without a certificate.
    if (!entry || !entry->fingerprint.trimmed().isEmpty() || !store(*claimant.did, claimant.fingerprint))
        return false;
    log.info(QStringLiteral("The person chose %1 (%2, did: %3) with the certificate %4 as the account's device: "
                            "pinned, other certificates under its did are strangers")
                 .arg(claimant.alias, claimant.ip, *claimant.did, claimant.fingerprint));
    rebuild();
    auto &nearby = container().read(nearbyDevicesProvider);
    // With false, the claimants under other certificates than this one go; forget passes true to
    // drop those under the certificate itself.
    nearby.forgetClaimants(*claimant.did, claimant.fingerprint, false);
    if (!nearby.getByDid(*claimant.did)) {
        // Listed once it answers where it serves, as any record of it.
        nearby.registerDevice(claimant, NearbyDevicesNotifier::Source::announcement)
            .onFailed(this, [](const std::exception &e) {
                log.info(QStringLiteral("The device chosen is not listed: ") + QString::fromUtf8(e.what()));
            });
    }
    // The pin stands even if the registration fails later, which is only logged.
    return true;
}

bool OwnDevicePins::forget(const QString &did)
{
    // A copy of the fingerprint, still needed for the log and for forgetClaimants after the
    // rebuild has dropped the pin from the state.
    const auto pin = pinFor(did);
    if (!pin)
        return false;
    try {
        container().read(persistenceProvider)->removeOwnDevicePin(container().read(userProvider).getUserId(), did);
    } catch (const std::exception &e) {
        log.warning(QStringLiteral("Forgetting the certificate of an own device failed"), QString::fromUtf8(e.what()));
        return false;
    }
    log.info(QStringLiteral("The person forgot the certificate %1 pinned for the account's device %2: it is proven "
                            "anew")
                 .arg(*pin, did));
    rebuild();
    container().read(nearbyDevicesProvider).forgetClaimants(did, *pin, true);
    return true;
}

// The futures of prove are not kept, since a successful proof stores its pin and rebuilds the
// state by itself.
void OwnDevicePins::proveListed()
{
    auto &nearby = container().read(nearbyDevicesProvider);
    for (const CloudDevice &entry : container().read(cloudDeviceProvider).state()) {
        const auto record = nearby.getByDid(entry.did);
        // Where the record came from is not known here: the call-back is
        // one of those that datagrams may ask for.
        if (record && !nearby.movedUnproven(*record) && mayProve(*record))
            prove(*record, DeviceClaims::Channel::datagram);
    }
}

} // namespace kvr
