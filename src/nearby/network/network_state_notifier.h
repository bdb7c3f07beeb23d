#pragma once

#include "core/state/container.h"
#include "core/state/typed_state.h"
#include "nearby/network/network_state.h"

#include <QFuture>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace kvr {

// Knows this device's ranked IPv4 addresses: a watch reads them every
// 5 seconds (the first time 5 seconds after fetchLocalIp) and, when the set
// of addresses changed (all of them gone too: a cable out, Wi-Fi lost),
// publishes them, closes the connections the peer clients keep alive, and announces
// this device again once it has addresses (peers that took it for gone
// while its link was down learn that it is back).
// QML: singleton `Network`.
class NetworkStateNotifier : public KVR_TYPED_NOTIFIER(NetworkState) {
    Q_OBJECT
    Q_PROPERTY(kvr::NetworkState state READ state NOTIFY stateChanged)
public:
    // Restarts the watch (one per process).
    Q_INVOKABLE void fetchLocalIp();
    // The new address list when it differs from the state's as a set, else empty.
    QStringList checkIPChanged() const;
    // After a change: closes the connections the peer clients keep alive and
    // announces this device again; false (nothing done) when it has no
    // address.
    QFuture<bool> notifyDeviceNetworkChanged(const QStringList &changed);
    // The addresses as they are now: the state's once it has read them,
    // else read at once (the start's announcement goes out before the first
    // reading and names them).
    QStringList currentAddresses() const;
    // The largest file the cloud side downloads by itself: 0 with auto
    // download off, 200 MiB on Wi-Fi or Ethernet, else 1 MiB.
    qint64 getMaxAutoDownloadSize(bool enableAutoDownload) const;

    // This device's IPv4 addresses as the platform lists them, ranked.
    static QStringList readAddresses();

    // The watch interval; tests shorten it.
    static void setTickInterval(std::chrono::milliseconds interval);
    // Reads the addresses in place of the platform (tests); none: the platform's.
    static void setAddressReader(std::function<QStringList()> reader);

protected:
    NetworkState build() override;

private:
    void tick();
    // The addresses read now when they differ from the state's as a set.
    std::optional<QStringList> readChange() const;
    // notifyDeviceNetworkChanged; the first reading does not announce the
    // addresses the start's announcement named.
    QFuture<bool> announceChange(const QStringList &changed, bool firstReading);
    QTimer m_timer;
    bool m_firstReading = true;
};

inline const NotifierProvider<NetworkStateNotifier> networkStateProvider{"networkStateProvider"};

} // namespace kvr
