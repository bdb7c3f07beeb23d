#pragma once

#include "cloud/model/cloud_device.h"
#include "core/state/container.h"

#include <QFuture>
#include <QPromise>

#include <chrono>
#include <memory>

namespace kvr {

struct Resp;

// The roster: the signed-in account's other devices, as the cloud lists
// them. A device is one of the user's devices exactly while it is here.
// QML binds to `state` (a list of device maps).
class CloudDevicesNotifier : public Notifier<QList<CloudDevice>> {
    Q_OBJECT
public:
    // Replaces the roster with the cloud's list without this device (any
    // failure answer empties it), then brings the conversation with each
    // listed device up to date; completes when the last one has.
    QFuture<void> fetchUserDevices();
    // Reads the roster again, without the conversations' syncs, for a
    // device of the account that shows a certificate the roster does not
    // name (it may have registered a new one since): at most once every
    // `rereadInterval`, a caller while a read runs sharing it (at most
    // kMaxRereadWaiters of them), and only while signed in. A failed read
    // keeps the roster. None when a bound refuses it; else completes once
    // the read has ended (and its roster has been published).
    std::optional<QFuture<void>> rereadForUnnamedCertificate();
    static inline std::chrono::milliseconds rereadInterval = std::chrono::seconds(30);
    static constexpr qsizetype kMaxRereadWaiters = 64;
    // Puts the device first, replacing any entry with its did.
    void setDeviceOnline(const CloudDevice &device);
    // Removes the entries with that did.
    void setDeviceOffline(const QString &did);
    // This device: signs out and shows the kick-off alert; another device:
    // as setDeviceOffline.
    QFuture<void> setDeviceKickOff(const QString &did);
    // After the cloud accepted a kick-off from this device.
    Q_INVOKABLE void removeDevice(const QString &did);
    void clear();

    std::optional<CloudDevice> getCloudDevice(const std::optional<QString> &did) const;
    // Whether the roster lists the device's did while signed in: the
    // account has such a device. Whether a record or a peer on the local
    // network is that device is a question of its certificate, not its did
    // (own-device trust, nearby/discovery/corvane_device.h).
    bool isMyDevice(const Device &device) const;

protected:
    QList<CloudDevice> build() override { return {}; }

private:
    QString ownDid() const;
    // The cloud's list as the roster holds it: without this device.
    QList<CloudDevice> rosterOf(const Resp &resp) const;

    bool m_rereading = false;
    std::optional<qint64> m_rereadAt; // monotonic, of the latest start
    QList<std::shared_ptr<QPromise<void>>> m_rereadWaiters;
};

inline const NotifierProvider<CloudDevicesNotifier> cloudDeviceProvider{"cloudDeviceProvider"};

} // namespace kvr
