#pragma once

#include "cloud/model/cloud_device.h"
#include "core/state/container.h"

#include <QFuture>

namespace kvr {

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
    // Whether a device is one of the account's devices as the cloud lists
    // them: signed in, its did in the roster and, when the roster's entry
    // carries a certificate fingerprint, the same one. (This device
    // registers without one.) It says which rows and pages are own devices;
    // whether a peer presenting a did on the local network is that device
    // is isOwnDevicePeer's question (nearby/discovery/corvane_device.h).
    bool isMyDevice(const Device &device) const;
    // The peer as a send must reach it: pinned to the certificate
    // fingerprint its roster entry registered with, when it has one.
    Device pinned(const Device &peer) const;
    // Two fingerprints name one certificate: the first is not blank and
    // equals the second, case and surrounding blanks aside.
    static bool sameFingerprint(const QString &known, const QString &other);

protected:
    QList<CloudDevice> build() override { return {}; }

private:
    QString ownDid() const;
};

inline const NotifierProvider<CloudDevicesNotifier> cloudDeviceProvider{"cloudDeviceProvider"};

} // namespace kvr
