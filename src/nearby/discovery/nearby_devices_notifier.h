#pragma once

#include "core/error.h"
#include "core/state/container.h"
#include "core/util/exit_now.h"
#include "nearby/discovery/nearby_devices_state.h"

#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QSet>
#include <QTimer>

#include <memory>

namespace kvr {

// A record that names a known device id with another fingerprint than the
// known one: it would undo the certificate pinning of that device.
class DeviceConflictError : public Error {
public:
    using Error::Error;
};

// The peers this device knows: the stored device history plus every device
// learned since start, which of them were seen online since the last rescan,
// and the subnet scans that run.
class NearbyDevicesNotifier : public Notifier<NearbyDevicesState> {
    Q_OBJECT
public:
    enum class Remember { yes, no };
    // The least time between two publications of registrations.
    static constexpr int kPublishIntervalMs = 150;

    NearbyDevicesNotifier();

    // Adds or replaces the device; with Remember::yes it then stores it in
    // the history, unless the history holds it as it is. Devices learned
    // from announcements are not remembered. The list keeps at most
    // kMaxKnownDevices: the oldest goes. A device whose did is known with
    // another non-empty fingerprint is refused (logged, the future fails
    // with DeviceConflictError) and the known record stays. state() has the
    // change at once; it is published together with the others that come
    // within kPublishIntervalMs (a device seen again as it is known changes
    // nothing and publishes nothing). Saves that come close together are
    // written in one go. The future completes once the change has been
    // published and, when a save was due, written.
    QFuture<void> registerDevice(const Device &device, Remember remember = Remember::yes);
    // Forgets the device and removes it from the history.
    QFuture<void> removeDevice(const Device &device);
    std::optional<Device> getByDid(const QString &did) const;
    Q_INVOKABLE void clearFoundDevices();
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

protected:
    NearbyDevicesState build() override;

private:
    void setRunning(const QString &ip, bool running);
    // Rebuilds the key and did indexes from the state.
    void reindex(const NearbyDevicesState &s);
    std::optional<qsizetype> indexOfKey(const QString &key) const;
    // Changes the state now; the future completes once it is published.
    QFuture<void> publishRegistration(const Device &device, std::optional<qsizetype> at);
    // Publishes the registrations made since the last time, now or once
    // kPublishIntervalMs have passed since then.
    void schedulePublish();
    void publishNow();
    // Remembers what the history holds, as the store answered it.
    void setStored(const QList<Device> &stored);
    // Queues the device's history entry; the future completes when it is written.
    QFuture<void> storeLater(const Device &device);
    void flushSaves();

    // Position in state().devices of each key, and of the first device with
    // each did: one more device costs the same however many are known.
    QHash<QString, qsizetype> m_byKey;
    QHash<QString, qsizetype> m_byDid;
    QSet<QString> m_online;
    struct PendingSave {
        Device device;
        std::shared_ptr<QPromise<void>> done;
    };
    QList<PendingSave> m_pendingSaves;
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
