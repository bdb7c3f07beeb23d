/*
 * Keeps a map of the account's devices that two or more certificates claim, rebuilt when the user,
 * the roster, the pins or the nearby devices change. Each roster entry passes the same filters in
 * turn: no certificate in the roster, no pin, at least two claimants. The previous state serves
 * only to decide whether a conflict is worth a log line.
 */
#include "nearby/discovery/own_device_conflicts.h"

#include "cloud/account/cloud_devices_notifier.h"
#include "cloud/account/user_provider.h"
#include "core/logging/logger.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/discovery/own_device_pins.h"

#include <QStringList>

namespace kvr {

static const Logger log("NearbyDevices");

namespace {

constexpr qsizetype kFingerprintStart = 8;

QStringList described(const QList<Device> &claimants)
{
    QStringList texts;
    for (const Device &d : claimants)
        texts << QStringLiteral("%1 (%2)").arg(claimantAddress(d), d.fingerprint);
    return texts;
}

} // namespace

// Trimming comes before the cut, so leading blanks do not use up the 8 characters: "  ab12cd34ef"
// gives "AB12CD34".
QString fingerprintStart(const QString &fingerprint) { return fingerprint.trimmed().left(kFingerprintStart).toUpper(); }

QString claimantAddress(const Device &claimant) { return QStringLiteral("%1:%2").arg(claimant.ip).arg(claimant.port); }

QHash<QString, QList<Device>> OwnDeviceConflicts::build()
{
    auto &user = container().read(userProvider);
    auto &roster = container().read(cloudDeviceProvider);
    auto &pins = container().read(ownDevicePinsProvider);
    auto &nearby = container().read(nearbyDevicesProvider);
    rebuildOn(user);
    rebuildOn(roster);
    rebuildOn(pins);
    rebuildOn(nearby);
    // build runs again on each rebuild while the connection lasts, so the flag keeps it to one.
    if (!m_watchingClaimants) {
        m_watchingClaimants = true;
        // After the record that was heard has been judged.
        connect(
            &nearby, &NearbyDevicesNotifier::claimantsChanged, this, [this] { rebuild(); }, Qt::QueuedConnection);
    }
    QHash<QString, QList<Device>> conflicts;
    if (!user.isLogined())
        return conflicts;
    for (const CloudDevice &entry : roster.state()) {
        if (!entry.fingerprint.trimmed().isEmpty() || pins.pinFor(entry.did))
            continue;
        const QList<Device> claimants = nearby.claimantsOf(entry.did);
        if (claimants.size() < 2)
            continue;
        conflicts.insert(entry.did, claimants);
        // state() still holds the result of the previous build: going from no entry (size 0) to 2
        // claimants warns, staying at 2 is quiet, going to 3 warns again.
        if (state().value(entry.did).size() != claimants.size())
            log.warning(QStringLiteral("Certificates claim the account's device %1 (did: %2): %3. None is taken as it "
                                       "until the person chooses")
                            .arg(entry.alias, entry.did, described(claimants).join(QStringLiteral(", "))));
    }
    return conflicts;
}

} // namespace kvr
