#include "nearby/discovery/scan_facade.h"

#include "core/settings/settings_notifier.h"
#include "nearby/discovery/multicast_service.h"
#include "nearby/discovery/nearby_devices_notifier.h"
#include "nearby/network/network_state_notifier.h"

namespace kvr {

void ScanFacade::startSmartScan()
{
    auto &nearby = m_container.read(nearbyDevicesProvider);
    nearby.startMulticastScan();
    // The devices of the history that serve on other ports than this one
    // hear neither the announcement nor the scan: they are asked where
    // they were last seen.
    m_container.read(multicastProvider)->askKnownDevices();
    const QStringList ips = m_container.read(networkStateProvider).state().localIps.mid(0, 3);
    if (!ips.isEmpty())
        startLegacySubnetScan(ips);
}

QFuture<void> ScanFacade::startLegacySubnetScan(const QStringList &localIps)
{
    const auto &settings = m_container.read(settingsProvider).state();
    auto &nearby = m_container.read(nearbyDevicesProvider);
    nearby.startMulticastScan();
    QList<QFuture<void>> scans;
    for (const auto &ip : localIps)
        scans << nearby.startScan(settings.port, ip, settings.https);
    return QtFuture::whenAll(scans.begin(), scans.end()).then([](const QList<QFuture<void>> &) {});
}

} // namespace kvr
