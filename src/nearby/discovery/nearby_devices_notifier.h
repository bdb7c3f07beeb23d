#pragma once

#include "model/error.h"
#include "core/state/container.h"
#include "core/state/typed_state.h"
#include "core/util/exit_now.h"
#include "nearby/discovery/device_claims.h"
#include "nearby/discovery/nearby_devices_state.h"
#include "nearby/discovery/presence_watch.h"

#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QSet>
#include <QTimer>

#include <memory>

namespace kvr {

// A record refused: it names a known device id with another fingerprint than
// the known one (it would undo the certificate pinning of that device), it
// claims a known device without proving to be it (see DeviceClaims), or it
// is a newcomer for which there is no room.
class DeviceConflictError : public Error {
public:
    using Error::Error;
};

// The peers this device knows: the stored device history plus every device
// learned since start, which of them are online (from a registration until
// a rescan, or until they no longer answer: PresenceWatch), and the subnet
// scans that run. QML: the singleton `NearbyDevices`.
class NearbyDevicesNotifier : public KVR_TYPED_NOTIFIER(NearbyDevicesState) {
    Q_OBJECT
    Q_PROPERTY(kvr::NearbyDevicesState state READ state NOTIFY stateChanged)
public:
    // Where a record comes from: a connection from the record's address (a
    // request, an answer, a scan) or an announcement, whose source address
    // anyone can forge and which is not remembered.
    enum class Source { connection, announcement };
    // The least time between two publications of registrations.
    static constexpr int kPublishIntervalMs = 150;

    NearbyDevicesNotifier();

    // Adds or replaces the device; from a connection (or, proven, when the
    // device is kept) it then stores it in the history, unless the history
    // holds it as it is. A device whose did
    // is known with another non-empty fingerprint is refused (logged, the
    // future fails with DeviceConflictError) and the known record stays; so
    // is a record that would change a known device without proving to be it
    // (DeviceClaims: `presentedFingerprint` is the certificate the peer
    // presented on the connection that brought the record), possibly after
    // a call-back. A record that moves a device to plain HTTP at another
    // address (or one known over HTTPS to plain HTTP where it is) without
    // proof is shown but not stored; when the device is kept
    // (isKeptDevice) the history holds it where it was last proven, its
    // clipboard permission is suspended
    // (DeviceSettingNotifier) and it stays kept until the device is back
    // where it was last proven (whose records are then judged against that
    // one) or proves itself; a device not kept is judged against where it
    // was last proven too, but holds nothing there. What the user decides
    // for such a record (a permission given or asked for) stands for it
    // while it stays at its address, but proves nothing: it is neither
    // stored nor kept from the device back where it was last proven, which
    // an announcement from there takes back as soon as it answers there
    // (DeviceClaims::verifyReturn), whatever others forge. The list keeps at most kMaxKnownDevices, and at
    // most kMaxDevicesPerAddress at one address, whether a device arrives or
    // moves there: a device arriving pushes out the oldest device (of its
    // address, when that one is full) that is not kept (isKeptDevice, or
    // moved unproven), and is refused when every candidate is kept. state()
    // has the change at once; it is published together with the others that
    // come within kPublishIntervalMs (a device seen again as it is known
    // changes nothing and publishes nothing). Saves that come close together
    // are written in one go. The future completes once the change has been
    // published and, when a save was due, written.
    //
    // A record of one of the account's devices whose roster entry names a
    // certificate (own-device trust, corvane_device.h) is held to that
    // certificate: under another one it is refused (after the roster is read
    // again, once in a while: the device may have registered a new one);
    // over HTTPS under that one it must prove itself (presented, or
    // answering a call-back where it says it serves) unless it proved itself
    // there already, and proven it takes the place of any record of the did
    // under another certificate, which goes. Over plain HTTP it is judged as
    // any peer's, and is never the account's device.
    QFuture<void> registerDevice(const Device &device, Source source = Source::connection,
                                 const QString &presentedFingerprint = {});
    // Forgets the device and removes it from the history.
    QFuture<void> removeDevice(const Device &device);
    std::optional<Device> getByDid(const QString &did) const;
    // The device as the list holds it now: where it serves (address, port,
    // scheme) may have changed since the caller took its record. A device
    // the list does not hold is answered as given.
    Device currentRecord(const Device &device) const;
    // Whether the record is one that moved its device without proof (shown,
    // but standing for the device nowhere else).
    bool movedUnproven(const Device &device) const { return m_unproven.contains(trustKey(device)); }
    // The device's record as it was last proven, when the list holds it
    // elsewhere (moved without proof), kept or not.
    std::optional<Device> lastProvenElsewhere(const Device &device) const;
    // A connection from `address` named the known device of this did, and
    // presented `presentedFingerprint` (empty over plain HTTP). A device
    // whose record moved without proof only by its own switch to plain HTTP
    // where it was last proven still proves itself there by its certificate
    // on its own connections (its client presents it): while its latest
    // connection from there does, it is not called unverified
    // (provesItselfWhereListed) and a kept one holds its permissions; a
    // connection from there without it ends that.
    void noteConnection(const QString &did, const QString &address, const QString &presentedFingerprint);
    // Whether the record moved without proof only by its device's own switch
    // to plain HTTP where it was last proven, and the device's latest
    // connection from there presented the certificate it was proven by.
    bool provesItselfWhereListed(const Device &record) const;
    // The devices of the stored history, as stored: where each was last
    // seen (as last proven, for one that moved without proof since).
    QList<Device> history() const { return m_stored.values(); }
    // Whether the history holds the device (under its key).
    bool inHistory(const Device &device) const { return m_stored.contains(keyOf(device)); }
    Q_INVOKABLE void clearFoundDevices();
    // The device answered a request of this device's as itself, where the
    // list holds it (an announcement's answer): PresenceWatch may ask it.
    void answeredAsItself(const Device &device);
    // The devices that may receive clipboard contents: those with a did,
    // online first, one per address.
    QList<Device> getDevices() const;

    // Registers every device the multicast listener delivers; runs for the
    // life of the process.
    void startMulticastListener();
    // Announces this device without waiting.
    Q_INVOKABLE void startMulticastScan();
    // Probes the /24 subnet of `localIp` and registers each peer that answers.
    QFuture<void> startScan(int port, const QString &localIp, bool https);

    // The key a device is kept under when it is new.
    static QString keyOf(const Device &device);

    // Whether the record is where one of the account's devices proved, this
    // session, the certificate the account names for it: its address, port
    // and scheme, under that certificate.
    bool provenOwnDevice(const Device &record) const;

protected:
    NearbyDevicesState build() override;

private:
    void setRunning(const QString &ip, bool running);
    // Rebuilds the key and did indexes from the state.
    void reindex(const NearbyDevicesState &s);
    std::optional<qsizetype> indexOfKey(const QString &key) const;
    // The known device a record speaks of: the one with its did, else the
    // one with its fingerprint.
    std::optional<Device> knownFor(const Device &device) const;
    enum class Remember { yes, no };
    // registerDevice for any record, after the own-device rules.
    QFuture<void> judgeRecord(const Device &device, Source source, const QString &presentedFingerprint);
    // The own-device rules: the registration of a record that one of the
    // account's devices decides, else nothing. `mayReread`: a certificate
    // the roster does not name, or one of a device the roster lists under
    // none, may have the roster read again first.
    std::optional<QFuture<void>> ownDeviceClaim(const Device &device, Source source,
                                                const QString &presentedFingerprint, bool mayReread = true);
    // A record of the account's device under a certificate the roster does
    // not name: refused, unless the roster read again names it.
    QFuture<void> unnamedCertificate(const Device &device, Source source, const QString &presentedFingerprint,
                                     bool mayReread);
    // The record judged again once the roster has been read again.
    QFuture<void> judgeAfterReread(QFuture<void> reread, const Device &device, Source source,
                                   const QString &presentedFingerprint);
    // A record of the account's device over HTTPS under `held`, the
    // certificate the account names: it must prove it, by the certificate
    // presented on its connection or a call-back where it says it serves.
    QFuture<void> heldClaim(const Device &device, const QString &held, Source source,
                            const QString &presentedFingerprint);
    // The account's devices that the list holds under the certificates the
    // roster names, not proven yet, are asked to prove them where they serve
    // (when the roster changes: a sign-in, a device registered anew).
    void proveListedOwnDevices();
    QFuture<void> take(const Device &device, Remember remember, Source source);
    // Takes a record that DeviceClaims judged (and, when asked, verified),
    // `trusted` being the device's record as it was last proven.
    QFuture<void> settle(const DeviceClaims::Judgement &judgement, const Device &trusted, Source source);
    // The devices that a device arriving at its address (or, with `self`,
    // the device at that index moving there) pushes out (indexes,
    // ascending), or nothing when there is no room for it.
    std::optional<QList<qsizetype>> roomFor(const Device &device, std::optional<qsizetype> self = std::nullopt);
    bool isKept(const Device &device);
    // Removes the device at `index` and its online mark.
    Device takeOut(NearbyDevicesState &s, qsizetype index);
    // Notes the decisions of the user on records moved without proof.
    void onPermissionsChanged();
    void watchPermissions();
    static QString trustKey(const Device &device);
    // Changes the state now, pushing out the devices at `pushedOut` (given
    // back in `gone`); the future completes once it is published.
    QFuture<void> publishRegistration(const Device &device, std::optional<qsizetype> at,
                                      const QList<qsizetype> &pushedOut, QList<Device> &gone);
    // Publishes the registrations made since the last time, now or once
    // kPublishIntervalMs have passed since then.
    void schedulePublish();
    void publishNow();
    // Remembers what the history holds, as the store answered it.
    void setStored(const QList<Device> &stored);
    // Queues the device's history entry; the future completes when it is written.
    QFuture<void> storeLater(const Device &device);
    void flushSaves();

    // The account's devices proven this session, under their did: the
    // record that proved the certificate the account names.
    QHash<QString, Device> m_ownProven;
    bool m_watchingRoster = false;

    // Position in state().devices of each key, and of the first device with
    // each did: one more device costs the same however many are known.
    QHash<QString, qsizetype> m_byKey;
    QHash<QString, qsizetype> m_byDid;
    QHash<QString, qsizetype> m_byFingerprint;
    QSet<QString> m_online;
    // Takes those marked online that no longer answer off the online set.
    std::unique_ptr<PresenceWatch> m_presence;
    void wentAway(const QString &fingerprint);
    // Marks online again a device the watch took off, which answers again.
    void cameBack(const QString &fingerprint);
    DeviceClaims m_claims;
    // The kept devices moved unproven, under trustKey: their records as last proven.
    QHash<QString, Device> m_unproven;
    // The same for the other devices moved unproven: only their later
    // records are judged against it (so that the device back where it was
    // is taken, whatever answers at the address it was moved to); it keeps
    // nothing in the list. At most kMaxKnownDevices.
    QHash<QString, Device> m_strangersLastProven;
    void rememberStrangerProvenAt(const QString &key, const Device &proven);
    // Of the devices moved unproven, the address of the record the user
    // decided on (given a permission, or had it given), under trustKey.
    QHash<QString, QString> m_grantedAt;
    // Of the devices listed, the address whose latest connection presented
    // the certificate the device was last proven by, under trustKey.
    QHash<QString, QString> m_certifiedAt;
    bool m_watchingPermissions = false;
    struct PendingSave {
        Device device;
        std::shared_ptr<QPromise<void>> done;
    };
    QList<PendingSave> m_pendingSaves;
    QList<Device> m_pendingForgets; // pushed out by remembered newcomers, to leave the history
    QTimer m_saveTimer;
    QTimer m_publishTimer;
    qint64 m_publishedAt = 0; // monotonic
    QList<std::shared_ptr<QPromise<void>>> m_publishWaiters;
    // Each device of the history under keyOf, as it was written.
    QHash<QString, Device> m_stored;
    ExitHook m_saveAtExit{[this] { flushSaves(); }};
};

inline const NotifierProvider<NearbyDevicesNotifier> nearbyDevicesProvider{"nearbyDevicesProvider"};

} // namespace kvr
