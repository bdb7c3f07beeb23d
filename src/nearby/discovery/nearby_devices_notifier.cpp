#include "nearby/discovery/nearby_devices_notifier.h"

#include "cloud/account/cloud_devices_notifier.h"
#include "core/identity/own_device.h"
#include "core/identity/security_notifier.h"
#include "core/logging/in_app_logs.h"
#include "core/logging/logger.h"
#include "core/settings/persistence_service.h"
#include "core/util/monotonic_clock.h"
#include "core/util/task_runner.h"
#include "nearby/api_route.h"
#include "nearby/clipboard/device_setting_notifier.h"
#include "nearby/discovery/corvane_device.h"
#include "nearby/discovery/kept_devices.h"
#include "nearby/discovery/multicast_service.h"
#include "nearby/http/http_client_set.h"
#include "nearby/model/info_dto.h"
#include "model/nearby/peer_bounds.h"

#include <QHash>
#include <QCoreApplication>
#include <QPointer>
#include <QPromise>
#include <QSignalBlocker>

#include <algorithm>

namespace kvr {

static const Logger log("NearbyDevices");

// How long a history save waits for others to write with it.
static constexpr int kSaveDelayMs = 200;

namespace {

using ScanRunner = TaskRunner<std::optional<Device>>;

// The runner of the latest scan of each local address's subnet.
QHash<QString, std::shared_ptr<ScanRunner>> &scanRunners()
{
    static QHash<QString, std::shared_ptr<ScanRunner>> runners;
    return runners;
}

QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

QFuture<void> failed(std::exception_ptr error)
{
    QPromise<void> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

// Reached at the same address, port and scheme.
bool sameEndpoint(const Device &a, const Device &b) { return a.ip == b.ip && a.port == b.port && a.https == b.https; }

} // namespace

QString NearbyDevicesNotifier::keyOf(const Device &device)
{
    if (device.did)
        return *device.did;
    if (!device.fingerprint.isEmpty())
        return device.fingerprint;
    // Peers that name no fingerprint are kept apart by their address.
    return QStringLiteral("ip:%1:%2").arg(device.ip).arg(device.port);
}

NearbyDevicesNotifier::NearbyDevicesNotifier()
{
    // Registrations come in bursts (a rescan, several peers starting): their
    // history entries are written together.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { flushSaves(); });
    // Registrations come in bursts too (a network of many devices answering
    // a rescan): their listeners (the connections list, the screens) hear of
    // them together.
    m_publishTimer.setSingleShot(true);
    connect(&m_publishTimer, &QTimer::timeout, this, [this] { publishNow(); });
}

void NearbyDevicesNotifier::schedulePublish()
{
    if (m_publishTimer.isActive())
        return;
    const qint64 since = monotonicMs() - m_publishedAt;
    m_publishTimer.start(int(std::clamp<qint64>(kPublishIntervalMs - since, 0, kPublishIntervalMs)));
}

void NearbyDevicesNotifier::setStored(const QList<Device> &stored)
{
    m_stored.clear();
    for (const Device &device : stored)
        m_stored.insert(keyOf(device), device);
}

NearbyDevicesState NearbyDevicesNotifier::build()
{
    if (!m_watchingRoster) {
        m_watchingRoster = true;
        // After the roster has published (not while it does).
        connect(&container().read(cloudDeviceProvider), &NotifierBase::stateChanged, this,
                &NearbyDevicesNotifier::proveListedOwnDevices, Qt::QueuedConnection);
    }
    if (!m_presence) {
        PresenceWatch::Hooks hooks;
        hooks.online = [this] {
            QList<Device> online;
            for (const QString &fingerprint : std::as_const(m_online)) {
                if (const auto it = m_byFingerprint.constFind(fingerprint); it != m_byFingerprint.constEnd())
                    online << state().devices[*it].device;
            }
            return online;
        };
        hooks.find = [this](const QString &fingerprint) -> std::optional<Device> {
            const auto it = m_byFingerprint.constFind(fingerprint);
            if (it == m_byFingerprint.constEnd())
                return std::nullopt;
            return state().devices[*it].device;
        };
        hooks.away = [this](const QString &fingerprint) { wentAway(fingerprint); };
        hooks.back = [this](const QString &fingerprint) { cameBack(fingerprint); };
        // What the watch asks spends what announcements may make this device call.
        hooks.mayCall = [this](const QString &address) {
            return container().read(multicastProvider)->mayCall(address);
        };
        m_presence = std::make_unique<PresenceWatch>(container(), std::move(hooks));
    }
    m_ownProven.clear();
    NearbyDevicesState s;
    QSet<QString> keys;
    const QList<Device> stored = container().read(persistenceProvider)->getDevices();
    setStored(stored);
    for (const Device &device : stored) {
        // Stored devices are kept under their fingerprint, not their did.
        Device withoutDid = device;
        withoutDid.did.reset();
        const QString key = keyOf(withoutDid);
        if (keys.contains(key))
            continue;
        keys.insert(key);
        s.devices.append({key, device});
    }
    reindex(s);
    m_online.clear();
    return s;
}

void NearbyDevicesNotifier::reindex(const NearbyDevicesState &s)
{
    m_byKey.clear();
    m_byDid.clear();
    m_byFingerprint.clear();
    for (qsizetype i = 0; i < s.devices.size(); ++i) {
        const Device &d = s.devices[i].device;
        m_byKey.insert(s.devices[i].key, i);
        if (d.did && !m_byDid.contains(*d.did))
            m_byDid.insert(*d.did, i);
        if (!d.fingerprint.isEmpty() && !m_byFingerprint.contains(d.fingerprint))
            m_byFingerprint.insert(d.fingerprint, i);
    }
}

std::optional<qsizetype> NearbyDevicesNotifier::indexOfKey(const QString &key) const
{
    const auto it = m_byKey.constFind(key);
    return it == m_byKey.constEnd() ? std::nullopt : std::optional<qsizetype>(*it);
}

std::optional<Device> NearbyDevicesNotifier::knownFor(const Device &device) const
{
    if (device.did) {
        if (const auto it = m_byDid.constFind(*device.did); it != m_byDid.constEnd())
            return state().devices[*it].device;
    }
    if (!device.fingerprint.isEmpty()) {
        if (const auto it = m_byFingerprint.constFind(device.fingerprint); it != m_byFingerprint.constEnd())
            return state().devices[*it].device;
    }
    return std::nullopt;
}

QString NearbyDevicesNotifier::trustKey(const Device &device) { return device.did.value_or(device.fingerprint); }

QFuture<void> NearbyDevicesNotifier::registerDevice(const Device &device, Source source,
                                                    const QString &presentedFingerprint)
{
    // Only this device is this device, signed in or not: a record under its
    // id and another certificate (another host's) is refused, never kept as a
    // second device of that id.
    if (const auto self = container().read(ownDeviceProvider).state().did; self && !self->isEmpty() &&
        device.did == self &&
        !sameCertificate(container().read(securityProvider).state().certificateHash, device.fingerprint)) {
        log.warning(QStringLiteral("Refused the record of %1 (%2): it names the device id of this device")
                        .arg(device.alias, device.ip));
        return failed(std::make_exception_ptr(DeviceConflictError(QStringLiteral("The device id of this device"))));
    }
    if (auto own = ownDeviceClaim(device, source, presentedFingerprint))
        return std::move(*own);
    return judgeRecord(device, source, presentedFingerprint);
}

bool NearbyDevicesNotifier::provenOwnDevice(const Device &record) const
{
    if (!record.did)
        return false;
    const auto proven = m_ownProven.constFind(*record.did);
    return proven != m_ownProven.constEnd() && sameEndpoint(*proven, record) &&
        sameCertificate(proven->fingerprint, record.fingerprint);
}

std::optional<QFuture<void>> NearbyDevicesNotifier::ownDeviceClaim(const Device &device, Source source,
                                                                   const QString &presentedFingerprint, bool mayReread)
{
    if (!device.did)
        return std::nullopt;
    const auto held = ownDeviceCertificate(container(), device.did);
    if (!held) {
        // A device the roster lists under no certificate may have told the
        // account one since (updated, and signed in again): its record has
        // the roster read again, as an unnamed certificate does.
        if (mayReread && !device.fingerprint.trimmed().isEmpty() &&
            container().read(cloudDeviceProvider).isMyDevice(device)) {
            if (auto reread = container().read(cloudDeviceProvider).rereadForUnnamedCertificate())
                return judgeAfterReread(std::move(*reread), device, source, presentedFingerprint);
        }
        return std::nullopt; // not a device the account vouches for: judged as any peer's
    }
    if (!sameCertificate(*held, device.fingerprint))
        return unnamedCertificate(device, source, presentedFingerprint, mayReread);
    // Nothing proves a record over plain HTTP: judged as any peer's. One
    // seen again where it proved the certificate is judged as usual.
    if (!device.https || provenOwnDevice(device))
        return std::nullopt;
    return heldClaim(device, *held, source, presentedFingerprint);
}

QFuture<void> NearbyDevicesNotifier::unnamedCertificate(const Device &device, Source source,
                                                        const QString &presentedFingerprint, bool mayReread)
{
    // The device may have made itself a new certificate and registered it
    // with the account since the roster was read: it is read again, at most
    // once in a while, whoever names the did.
    std::optional<QFuture<void>> reread;
    if (mayReread)
        reread = container().read(cloudDeviceProvider).rereadForUnnamedCertificate();
    if (!reread) {
        log.warning(QStringLiteral("Refused the record of %1 (%2, did: %3): its certificate %4 is not the one the "
                                   "account names for its device")
                        .arg(device.alias, device.ip, *device.did, device.fingerprint));
        return failed(std::make_exception_ptr(
            DeviceConflictError(QStringLiteral("Not the certificate the account names for the device"))));
    }
    return judgeAfterReread(std::move(*reread), device, source, presentedFingerprint);
}

QFuture<void> NearbyDevicesNotifier::judgeAfterReread(QFuture<void> reread, const Device &device, Source source,
                                                      const QString &presentedFingerprint)
{
    return reread
        .then(this,
              [this, device, source, presentedFingerprint] {
                  if (auto own = ownDeviceClaim(device, source, presentedFingerprint, false))
                      return std::move(*own);
                  return judgeRecord(device, source, presentedFingerprint);
              })
        .unwrap();
}

QFuture<void> NearbyDevicesNotifier::heldClaim(const Device &device, const QString &held, Source source,
                                               const QString &presentedFingerprint)
{
    // Judged against the device as the account names it, at no address: it
    // proves the certificate where the record says it serves.
    Device asHeld;
    asHeld.did = device.did;
    asHeld.fingerprint = held;
    asHeld.https = true;
    asHeld.alias = device.alias;
    const auto channel =
        source == Source::connection ? DeviceClaims::Channel::connection : DeviceClaims::Channel::datagram;
    const DeviceClaims::Judgement judgement = DeviceClaims::judge(asHeld, device, channel, presentedFingerprint);
    const auto takeIt = [this, asHeld, source](const DeviceClaims::Judgement &proven) {
        const QString &did = *asHeld.did;
        // A record of the did under another certificate is a stranger's: it goes.
        if (const auto other = getByDid(did); other && !sameCertificate(asHeld.fingerprint, other->fingerprint)) {
            log.warning(QStringLiteral("%1 (%2) held the did of the account's device %3 under another certificate: "
                                       "forgotten")
                            .arg(other->alias, other->ip, did));
            removeDevice(*other);
        }
        if (!provenOwnDevice(proven.record)) {
            log.info(QStringLiteral("%1 (%2, did: %3) proved the certificate the account names for it")
                         .arg(proven.record.alias, proven.record.ip, did));
            m_ownProven.insert(did, proven.record);
            // Told even where the record itself does not change.
            schedulePublish();
        }
        return settle(proven, asHeld, source);
    };
    switch (judgement.verdict) {
    case DeviceClaims::Verdict::accept: return takeIt(judgement);
    case DeviceClaims::Verdict::refuse:
        log.warning(QStringLiteral("Refused the record of %1 (%2): %3").arg(device.alias, device.ip, judgement.reason));
        return failed(std::make_exception_ptr(DeviceConflictError(judgement.reason)));
    case DeviceClaims::Verdict::verify: break;
    }
    return m_claims.verify(container(), asHeld, judgement, channel)
        .then(this,
              [judgement, takeIt](bool proven) {
                  if (!proven)
                      throw DeviceConflictError(QStringLiteral("Not proven to be the known device"));
                  return takeIt(judgement);
              })
        .unwrap();
}

void NearbyDevicesNotifier::proveListedOwnDevices()
{
    for (const CloudDevice &entry : container().read(cloudDeviceProvider).state()) {
        const auto record = getByDid(entry.did);
        const auto held = ownDeviceCertificate(container(), entry.did);
        if (!record || !held || !record->https || !sameCertificate(*held, record->fingerprint) ||
            provenOwnDevice(*record) || movedUnproven(*record))
            continue;
        // Where the record came from is not known here: the call-back is one
        // of those that datagrams may ask for.
        heldClaim(*record, *held, Source::announcement, {}).onFailed(this, [](const std::exception &e) {
            log.info(QStringLiteral("An own device listed did not prove its certificate: ") +
                     QString::fromUtf8(e.what()));
        });
    }
}

QFuture<void> NearbyDevicesNotifier::judgeRecord(const Device &device, Source source,
                                                 const QString &presentedFingerprint)
{
    const Remember remember = source == Source::connection ? Remember::yes : Remember::no;
    if (device.did) {
        if (const auto known = getByDid(*device.did);
            known && !known->fingerprint.isEmpty() && known->fingerprint != device.fingerprint) {
            log.warning(QStringLiteral("Refused the record of %1 (%2, did: %3): its fingerprint %4 differs from the "
                                       "known fingerprint %5")
                            .arg(device.alias, device.ip, *device.did, device.fingerprint, known->fingerprint));
            return failed(std::make_exception_ptr(
                DeviceConflictError(QStringLiteral("Fingerprint differs from the known device"))));
        }
    }
    const std::optional<Device> known = knownFor(device);
    if (!known) {
        m_strangersLastProven.remove(trustKey(device)); // gone from the list, and new again
        return take(device, remember, source);
    }
    // A device moved unproven is judged by its record as last proven.
    const QString key = trustKey(*known);
    const Device trusted = m_unproven.value(key, m_strangersLastProven.value(key, *known));
    const auto channel =
        source == Source::connection ? DeviceClaims::Channel::connection : DeviceClaims::Channel::datagram;
    const DeviceClaims::Judgement judgement = DeviceClaims::judge(trusted, device, channel, presentedFingerprint);
    const auto settled = [this, judgement, trusted, source](bool proven) {
        if (!proven)
            throw DeviceConflictError(QStringLiteral("Not proven to be the known device"));
        return settle(judgement, trusted, source);
    };
    switch (judgement.verdict) {
    case DeviceClaims::Verdict::accept:
        // A datagram, whose source anyone can forge, takes a device moved
        // elsewhere back where it was last proven only if it answers there;
        // what others forge meanwhile neither delays nor refuses that.
        if (channel == DeviceClaims::Channel::datagram && !sameEndpoint(*known, trusted))
            return m_claims.verifyReturn(container(), trusted).then(this, settled).unwrap();
        return settle(judgement, trusted, source);
    case DeviceClaims::Verdict::refuse:
        log.warning(QStringLiteral("Refused the record of %1 (%2): %3").arg(device.alias, device.ip, judgement.reason));
        return failed(std::make_exception_ptr(DeviceConflictError(judgement.reason)));
    case DeviceClaims::Verdict::verify: break;
    }
    return m_claims.verify(container(), trusted, judgement, channel).then(this, settled).unwrap();
}

QFuture<void> NearbyDevicesNotifier::settle(const DeviceClaims::Judgement &judgement, const Device &trusted,
                                            Source source)
{
    const Device &record = judgement.record;
    const QString key = trustKey(trusted);
    auto &permissions = container().read(deviceSettingProvider);
    if (judgement.proven) {
        m_claims.provenAt(record);
        m_strangersLastProven.remove(key);
        m_grantedAt.remove(key);
        if (m_unproven.remove(key) && record.did)
            permissions.resume(*record.did);
        // Where a kept device was last proven outlasts a restart, however it
        // was heard: one known by its announcements alone would otherwise be
        // new to the next start, and anyone could take its place there. (Only
        // where it serves: what else an announcement says is not worth a write.)
        const auto stored = m_stored.constFind(keyOf(record));
        const bool storedThere = stored != m_stored.constEnd() && sameEndpoint(*stored, record);
        const bool remember = source == Source::connection || (!storedThere && isKeptDevice(container(), record));
        return take(record, remember ? Remember::yes : Remember::no, source);
    }
    // Moved without proof: shown where it says it is, but neither stored nor
    // trusted with the device's permissions.
    QFuture<void> taken = take(record, Remember::no, source);
    if (const auto now = knownFor(record); !now || now->ip != record.ip)
        return taken; // refused (no room there): it stays where it was
    watchPermissions();
    if (!m_unproven.contains(key)) {
        // A device that holds nothing (no permission, not an own device, never
        // sent anything) has nothing to suspend. Remembering it would keep it
        // in the list for good, and anyone could fill the list with such moves.
        if (!isKeptDevice(container(), trusted)) {
            rememberStrangerProvenAt(key, trusted);
            return taken;
        }
        log.warning(QStringLiteral("%1 moved from %2 to %3 without proof: its permissions are suspended")
                        .arg(trusted.alias, trusted.ip, record.ip));
        m_unproven.insert(key, trusted);
        // The history holds it where it was last proven (it may have been
        // heard there only by announcement, or before it was kept), so that
        // the next start judges the move as this one did.
        if (const auto stored = m_stored.constFind(keyOf(trusted));
            stored == m_stored.constEnd() || !(*stored == trusted)) {
            storeLater(trusted).onFailed(this, [](const std::exception &e) {
                log.warning(QStringLiteral("Storing where a device was last proven failed"),
                            QString::fromUtf8(e.what()));
            });
        }
    }
    // What the user decided for the record at this address stands while it
    // stays there; a device proving itself there keeps its permissions.
    if (record.did && m_grantedAt.value(key) != record.ip && !provesItselfWhereListed(record))
        permissions.suspend(*record.did);
    return taken;
}

void NearbyDevicesNotifier::watchPermissions()
{
    if (m_watchingPermissions)
        return;
    m_watchingPermissions = true;
    connect(&container().read(deviceSettingProvider), &NotifierBase::stateChanged, this,
            [this] { onPermissionsChanged(); });
}

std::optional<Device> NearbyDevicesNotifier::lastProvenElsewhere(const Device &device) const
{
    const QString key = trustKey(device);
    const auto it = m_unproven.constFind(key);
    const Device *proven = it != m_unproven.constEnd() ? &*it : nullptr;
    if (!proven) {
        const auto stranger = m_strangersLastProven.constFind(key);
        if (stranger == m_strangersLastProven.constEnd())
            return std::nullopt;
        proven = &*stranger;
    }
    const std::optional<Device> current = knownFor(device);
    if (!current || sameEndpoint(*current, *proven))
        return std::nullopt;
    return *proven;
}

bool NearbyDevicesNotifier::provesItselfWhereListed(const Device &record) const
{
    const std::optional<Device> lastProven = lastProvenElsewhere(record);
    const std::optional<Device> current = knownFor(record);
    return lastProven && current && current->ip == lastProven->ip &&
        m_certifiedAt.value(trustKey(*current)) == current->ip;
}

void NearbyDevicesNotifier::noteConnection(const QString &did, const QString &address,
                                           const QString &presentedFingerprint)
{
    const std::optional<Device> known = did.isEmpty() ? std::nullopt : getByDid(did);
    // Only the connections from where the list holds the device say anything of it.
    if (!known || !known->hasAddress(address))
        return;
    const QString key = trustKey(*known);
    const bool before = provesItselfWhereListed(*known);
    const std::optional<Device> lastProven = lastProvenElsewhere(*known);
    const QString &proof = lastProven ? lastProven->fingerprint : known->fingerprint;
    if (!proof.isEmpty() && presentedFingerprint == proof) {
        if (m_certifiedAt.size() >= kMaxKnownDevices && !m_certifiedAt.contains(key))
            m_certifiedAt.removeIf([this](const auto &it) { return !getByDid(it.key()); });
        m_certifiedAt.insert(key, address);
    } else {
        m_certifiedAt.remove(key);
    }
    const bool now = provesItselfWhereListed(*known);
    if (now == before)
        return;
    log.info(now ? QStringLiteral("%1 proves itself at %2 by its certificate").arg(known->alias, address)
                 : QStringLiteral("%1 no longer proves itself at %2").arg(known->alias, address));
    // A kept device's permission, suspended for the move, holds while the
    // device proves itself where its record stands; what the user decided
    // for the record there stands as it was.
    if (m_unproven.contains(key) && m_grantedAt.value(key) != known->ip) {
        auto &permissions = container().read(deviceSettingProvider);
        if (now)
            permissions.resume(did);
        else
            permissions.suspend(did);
    }
    schedulePublish(); // the conversation's line follows, though the record does not change
}

void NearbyDevicesNotifier::rememberStrangerProvenAt(const QString &key, const Device &proven)
{
    if (m_strangersLastProven.contains(key))
        return;
    if (m_strangersLastProven.size() >= kMaxKnownDevices) {
        // Those no longer listed go first.
        m_strangersLastProven.removeIf([this](const auto &it) { return !knownFor(it.value()); });
        if (m_strangersLastProven.size() >= kMaxKnownDevices)
            m_strangersLastProven.erase(m_strangersLastProven.begin());
    }
    m_strangersLastProven.insert(key, proven);
}

void NearbyDevicesNotifier::onPermissionsChanged()
{
    // A decision of the user on a record moved without proof is no proof:
    // the record stays unproven, unstored, and the device back where it was
    // last proven is taken. The decision stands for the record at its address.
    auto &permissions = container().read(deviceSettingProvider);
    const auto decided = [&](const QString &key, const Device &lastProven) {
        const std::optional<Device> current = knownFor(lastProven);
        if (!current || !current->did || sameEndpoint(*current, lastProven) || permissions.isSuspended(*current->did) ||
            !permissions.state().value(*current->did).allowed || m_grantedAt.value(key) == current->ip ||
            provesItselfWhereListed(*current))
            return;
        log.info(QStringLiteral("The user decided on %1 at %2, where it is not proven: its record stays unproven")
                     .arg(current->alias, current->ip));
        m_grantedAt.insert(key, current->ip);
    };
    m_grantedAt.removeIf(
        [this](const auto &it) { return !m_unproven.contains(it.key()) && !m_strangersLastProven.contains(it.key()); });
    for (auto it = m_unproven.cbegin(); it != m_unproven.cend(); ++it)
        decided(it.key(), it.value());
    for (auto it = m_strangersLastProven.cbegin(); it != m_strangersLastProven.cend(); ++it)
        decided(it.key(), it.value());
}

QFuture<void> NearbyDevicesNotifier::take(const Device &device, Remember remember, Source source)
{
    std::optional<qsizetype> at;
    if (device.did)
        at = indexOfKey(*device.did);
    if (!at && !device.fingerprint.isEmpty())
        at = indexOfKey(device.fingerprint);
    if (!at && !device.did && device.fingerprint.isEmpty())
        at = indexOfKey(keyOf(device));

    const bool markOnline = !device.fingerprint.isEmpty() && !m_online.contains(device.fingerprint);
    // Seen again as it was known: nothing to publish.
    const bool changes = !at || markOnline || !(state().devices[*at].device == device);
    QFuture<void> published = ready();
    if (changes) {
        QList<qsizetype> pushedOut;
        // A device arriving, or moving to another address, needs room there.
        if (!at || state().devices[*at].device.ip != device.ip) {
            const auto room = roomFor(device, at);
            if (!room) {
                log.warning(QStringLiteral("No room for the record of %1 (%2): every device it would push out is kept")
                                .arg(device.alias, device.ip));
                return failed(
                    std::make_exception_ptr(DeviceConflictError(QStringLiteral("No room for another device"))));
            }
            pushedOut = *room;
        }
        QList<Device> gone;
        published = publishRegistration(device, at, pushedOut, gone);
        // A remembered newcomer takes their place in the history too; an
        // announced one changes nothing stored.
        if (remember == Remember::yes && !gone.isEmpty()) {
            m_pendingForgets << gone;
            if (!m_saveTimer.isActive())
                m_saveTimer.start();
        }
    }
    if (!device.fingerprint.isEmpty())
        m_presence->seen(device.fingerprint, source == Source::connection);
    if (remember == Remember::no)
        return published;
    if (const auto it = m_stored.constFind(keyOf(device)); it != m_stored.constEnd() && *it == device)
        return published;      // stored as it is
    return storeLater(device); // published first
}

bool NearbyDevicesNotifier::isKept(const Device &device)
{
    return isKeptDevice(container(), device) || m_unproven.contains(trustKey(device));
}

std::optional<QList<qsizetype>> NearbyDevicesNotifier::roomFor(const Device &device, std::optional<qsizetype> self)
{
    const auto &devices = state().devices;
    QList<qsizetype> out;
    // At one address, the oldest of that address makes room.
    qsizetype atAddress = 0;
    std::optional<qsizetype> oldestThere;
    for (qsizetype i = 0; i < devices.size(); ++i) {
        if (i == self || devices[i].device.ip != device.ip)
            continue;
        ++atAddress;
        if (!oldestThere && !isKept(devices[i].device))
            oldestThere = i;
    }
    if (atAddress >= kMaxDevicesPerAddress) {
        if (!oldestThere)
            return std::nullopt;
        out << *oldestThere;
    }
    // A device that moves adds none to the list.
    if (!self && devices.size() - out.size() >= kMaxKnownDevices) {
        qsizetype i = 0;
        while (i < devices.size() && (out.contains(i) || isKept(devices[i].device)))
            ++i;
        if (i == devices.size())
            return std::nullopt;
        out << i;
    }
    std::sort(out.begin(), out.end());
    return out;
}

Device NearbyDevicesNotifier::takeOut(NearbyDevicesState &s, qsizetype index)
{
    // Those pushed out go with their online marks.
    const Device out = s.devices.takeAt(index).device;
    if (!out.fingerprint.isEmpty() && m_online.remove(out.fingerprint))
        s.onlineFPs.removeOne(out.fingerprint);
    return out;
}

QFuture<void> NearbyDevicesNotifier::publishRegistration(const Device &device, std::optional<qsizetype> at,
                                                         const QList<qsizetype> &pushedOut, QList<Device> &gone)
{
    auto published = std::make_shared<QPromise<void>>();
    published->start();
    m_publishWaiters.append(published);
    schedulePublish();
    // Changed in place now, told later.
    const QSignalBlocker quiet(this);
    mutateState([&](NearbyDevicesState &s) {
        if (!device.fingerprint.isEmpty() && !m_online.contains(device.fingerprint)) {
            m_online.insert(device.fingerprint);
            s.onlineFPs.append(device.fingerprint);
        }
        if (at) {
            const Device &before = s.devices[*at].device;
            const bool reindexed =
                before.did != device.did || before.fingerprint != device.fingerprint || !pushedOut.isEmpty();
            s.devices[*at].device = device;
            for (auto i = pushedOut.crbegin(); i != pushedOut.crend(); ++i)
                gone << takeOut(s, *i);
            if (reindexed)
                reindex(s);
            return;
        }
        const QString key = keyOf(device);
        s.devices.append({key, device});
        m_byKey.insert(key, s.devices.size() - 1);
        if (device.did && !m_byDid.contains(*device.did))
            m_byDid.insert(*device.did, s.devices.size() - 1);
        if (!device.fingerprint.isEmpty() && !m_byFingerprint.contains(device.fingerprint))
            m_byFingerprint.insert(device.fingerprint, s.devices.size() - 1);
        if (pushedOut.isEmpty())
            return;
        for (auto i = pushedOut.crbegin(); i != pushedOut.crend(); ++i)
            gone << takeOut(s, *i);
        reindex(s);
    });
    return published->future();
}

void NearbyDevicesNotifier::publishNow()
{
    m_publishTimer.stop();
    m_publishedAt = monotonicMs();
    // Taken first: a listener may register another device meanwhile.
    const auto waiters = std::exchange(m_publishWaiters, {});
    emit stateChanged();
    for (const auto &waiter : waiters)
        waiter->finish();
}

QFuture<void> NearbyDevicesNotifier::storeLater(const Device &device)
{
    // Every caller gets a future of its own: a future carries one
    // continuation, and a second one attached to it would drop the first.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const QString key = keyOf(device);
    m_pendingForgets.removeIf([&key](const Device &gone) { return keyOf(gone) == key; });
    m_pendingSaves.append({device, done});
    if (!m_saveTimer.isActive())
        m_saveTimer.start();
    return done->future();
}

void NearbyDevicesNotifier::flushSaves()
{
    m_saveTimer.stop();
    // A saved device has been published.
    if (m_publishTimer.isActive())
        publishNow();
    // Taken first: a continuation may register another device meanwhile.
    const QList<PendingSave> pending = std::exchange(m_pendingSaves, {});
    const QList<Device> forgotten = std::exchange(m_pendingForgets, {});
    if (pending.isEmpty() && forgotten.isEmpty())
        return;
    QList<Device> devices;
    devices.reserve(pending.size());
    for (const PendingSave &save : pending)
        devices.append(save.device);
    std::exception_ptr error;
    try {
        Container &c = container();
        auto &store = *c.read(persistenceProvider);
        store.setDevices(devices, forgotten, [this](const Device &d) { return isKept(d); });
        setStored(store.getDevices());
    } catch (...) {
        error = std::current_exception();
    }
    for (const PendingSave &save : pending) {
        if (error)
            save.done->setException(error);
        save.done->finish();
    }
}

QFuture<void> NearbyDevicesNotifier::removeDevice(const Device &device)
{
    // A save still waiting for this device must not bring it back.
    flushSaves();
    if (provenOwnDevice(device))
        m_ownProven.remove(*device.did);
    m_strangersLastProven.remove(trustKey(device));
    m_grantedAt.remove(trustKey(device));
    m_certifiedAt.remove(trustKey(device));
    if (m_unproven.remove(trustKey(device)) && device.did)
        container().read(deviceSettingProvider).resume(*device.did);
    mutateState([&](NearbyDevicesState &s) {
        s.devices.removeIf([&](const KeyedDevice &e) {
            return (!device.fingerprint.isEmpty() && e.key == device.fingerprint) ||
                (device.did && e.key == *device.did) ||
                (!device.did && device.fingerprint.isEmpty() && e.key == keyOf(device));
        });
        s.onlineFPs.removeAll(device.fingerprint);
        m_online.remove(device.fingerprint);
        reindex(s);
    });
    try {
        auto &store = *container().read(persistenceProvider);
        store.removeDevice(device);
        setStored(store.getDevices());
    } catch (...) {
        return failed(std::current_exception());
    }
    return ready();
}

std::optional<Device> NearbyDevicesNotifier::getByDid(const QString &did) const
{
    const auto it = m_byDid.constFind(did);
    if (it == m_byDid.constEnd())
        return std::nullopt;
    return state().devices[*it].device;
}

Device NearbyDevicesNotifier::currentRecord(const Device &device) const
{
    const std::optional<Device> known = knownFor(device);
    if (!known || known->did != device.did)
        return device;
    Device current = device;
    current.ip = known->ip;
    current.port = known->port;
    current.https = known->https;
    current.allIps = known->allIps;
    return current;
}

void NearbyDevicesNotifier::clearFoundDevices()
{
    m_online.clear();
    NearbyDevicesState next = state();
    next.onlineFPs.clear();
    setState(next);
}

void NearbyDevicesNotifier::wentAway(const QString &fingerprint)
{
    if (!m_online.remove(fingerprint))
        return;
    NearbyDevicesState next = state();
    next.onlineFPs.removeAll(fingerprint);
    setState(next);
}

void NearbyDevicesNotifier::cameBack(const QString &fingerprint)
{
    if (m_online.contains(fingerprint) || !m_byFingerprint.contains(fingerprint))
        return;
    m_online.insert(fingerprint);
    NearbyDevicesState next = state();
    next.onlineFPs.append(fingerprint);
    setState(next);
}

void NearbyDevicesNotifier::answeredAsItself(const Device &device)
{
    const std::optional<Device> known = knownFor(device);
    if (known && !known->fingerprint.isEmpty() && known->fingerprint == device.fingerprint && known->ip == device.ip &&
        known->port == device.port && known->https == device.https)
        m_presence->heard(device.fingerprint);
}

QList<Device> NearbyDevicesNotifier::getDevices() const
{
    QList<Device> list;
    for (const auto &entry : state().devices) {
        if (!entry.device.did)
            continue;
        Device copy = entry.device;
        const bool online = !copy.fingerprint.isEmpty() && m_online.contains(copy.fingerprint);
        copy.state = online ? kDeviceOnline : kDeviceOffline;
        list.append(copy);
    }
    std::stable_sort(list.begin(), list.end(), [](const Device &a, const Device &b) { return *a.state > *b.state; });
    QList<Device> unique;
    QSet<QString> seen;
    for (const auto &device : list) {
        if (seen.contains(device.ip))
            continue;
        seen.insert(device.ip);
        unique << device;
    }
    return unique;
}

void NearbyDevicesNotifier::startMulticastListener()
{
    container().read(multicastProvider)->startListener([this](const Device &device) {
        // Announcements reach the nearby list but never the stored history:
        // anyone on the network may send any number of them.
        registerDevice(device, Source::announcement).onFailed(this, [](const std::exception &e) {
            log.warning(QStringLiteral("Registering a discovered device failed"), QString::fromUtf8(e.what()));
        });
        container()
            .read(discoveryLogsProvider)
            .addLog(QStringLiteral("[DISCOVER/UDP] %1 (%2, model: %3)")
                        .arg(device.alias, device.ip, modelText(device.deviceModel)));
    });
}

void NearbyDevicesNotifier::startMulticastScan() { container().read(multicastProvider)->sendAnnouncement(); }

void NearbyDevicesNotifier::setRunning(const QString &ip, bool running)
{
    NearbyDevicesState next = state();
    if (running)
        next.runningIps.append(ip);
    else
        next.runningIps.removeAll(ip);
    setState(next);
}

QFuture<void> NearbyDevicesNotifier::startScan(int port, const QString &localIp, bool https)
{
    if (state().runningIps.contains(localIp))
        return ready();
    setRunning(localIp, true);

    const QString prefix = localIp.section(QLatin1Char('.'), 0, 2) + QLatin1Char('.');
    const auto client = container().read(httpClientsProvider).state().scanClient;
    const QString fingerprint = container().read(securityProvider).state().certificateHash;
    QPointer<Container> c(&container());
    QList<ScanRunner::Task> tasks;
    for (int i = 0; i <= 255; ++i) {
        const QString address = prefix + QString::number(i);
        if (address == localIp)
            continue;
        tasks << [client, address, port, https, fingerprint, c]() -> QFuture<std::optional<Device>> {
            log.fine(QStringLiteral("Requesting ") + address);
            HttpRequest probe;
            probe.url = targetRaw(ApiRoute::info, address, port, https) + QLatin1Char('?') +
                encodeQuery({{QStringLiteral("fingerprint"), fingerprint}});
            // One request per address: its connection is not kept.
            probe.headers = {{"connection", "close"}};
            return client->send(std::move(probe))
                .then(qApp,
                      [address, port, https, c](const HttpResponse &response) -> std::optional<Device> {
                          const Device device = fromJsonText<InfoDto>(response.body).toDevice(address, port, https);
                          if (!c)
                              return std::nullopt;
                          c->read(discoveryLogsProvider)
                              .addLog(QStringLiteral("[DISCOVER/TCP] %1 (%2, model: %3)")
                                          .arg(device.alias, address, modelText(device.deviceModel)));
                          return device;
                      })
                .onFailed(qApp, [] { return std::optional<Device>(); });
        };
    }
    auto &runners = scanRunners();
    if (auto old = runners.value(localIp))
        old->stop();
    auto runner = std::make_shared<ScanRunner>(tasks);
    runners.insert(localIp, runner);

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QPointer<NearbyDevicesNotifier> self(this);
    runner->listen(
        [self](const std::optional<Device> &device) {
            if (self && device) {
                self->registerDevice(*device).onFailed(self, [](const std::exception &e) {
                    log.warning(QStringLiteral("Storing a scanned device failed"), QString::fromUtf8(e.what()));
                });
            }
        },
        [self, localIp, promise] {
            if (self)
                self->setRunning(localIp, false);
            promise->finish();
        });
    return promise->future();
}

} // namespace kvr
