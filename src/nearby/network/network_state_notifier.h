#pragma once

#include "core/state/container.h"
#include "core/state/typed_state.h"
#include "nearby/network/network_state.h"

#include <QFuture>
#include <QTimer>

#include <chrono>

namespace kvr {

// Knows this device's ranked IPv4 addresses: a watch reads them every
// 5 seconds (the first time 5 seconds after fetchLocalIp) and, when the set
// of addresses changed, publishes them, closes the connections the peer
// clients keep alive, and announces this device again.
// QML: singleton `Network`.
class NetworkStateNotifier : public KVR_TYPED_NOTIFIER(NetworkState) {
    Q_OBJECT
    Q_PROPERTY(kvr::NetworkState state READ state NOTIFY stateChanged)
public:
    // Restarts the watch (one per process).
    Q_INVOKABLE void fetchLocalIp();
    // The new address list when it differs from the state's as a set, else empty.
    QStringList checkIPChanged() const;
    // After a change: announces this device again, unless the last
    // announcement went out from exactly these addresses (the first reading
    // after the start finds those of the start's announcement); false when
    // it does not announce.
    QFuture<bool> notifyDeviceNetworkChanged(const QStringList &changed);
    // The largest file the cloud side downloads by itself: 0 with auto
    // download off, 200 MiB on Wi-Fi or Ethernet, else 1 MiB.
    qint64 getMaxAutoDownloadSize(bool enableAutoDownload) const;

    // This device's IPv4 addresses as the platform lists them, ranked.
    static QStringList readAddresses();

    // The watch interval; tests shorten it.
    static void setTickInterval(std::chrono::milliseconds interval);

protected:
    NetworkState build() override;

private:
    void tick();
    QTimer m_timer;
};

inline const NotifierProvider<NetworkStateNotifier> networkStateProvider{"networkStateProvider"};

} // namespace kvr
