#pragma once

#include "core/state/container.h"
#include "nearby/discovery/nearby_devices_state.h"

#include <QFuture>

namespace kvr {

// The peers this device knows: the stored device history plus every device
// learned since start, which of them were seen online since the last rescan,
// and the subnet scans that run.
class NearbyDevicesNotifier : public Notifier<NearbyDevicesState> {
    Q_OBJECT
public:
    // Adds or replaces the device, publishes, then stores it in the history.
    QFuture<void> registerDevice(const Device &device);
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
};

inline const NotifierProvider<NearbyDevicesNotifier> nearbyDevicesProvider{"nearbyDevicesProvider"};

} // namespace kvr
