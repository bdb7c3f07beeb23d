/*
 * Combines this device's record, its local addresses and the server state into the JSON payload of
 * the QR code, and builds it again when any of the three publishes.
 */
#include "home/connections/device_qr_notifier.h"

#include "nearby/device_full_info.h"
#include "nearby/network/network_state_notifier.h"
#include "nearby/server/server_notifier.h"

namespace kvr {

QRScanInfo DeviceQrNotifier::scanInfo() const
{
    const Device &own = container().read(deviceFullInfoProvider).state();
    const auto &server = container().read(serverProvider).state();
    QRScanInfo info;
    info.ip = own.ip;
    // A running server overrides the record: if it listens on 5001 while the record says 5000, the
    // payload carries 5001.
    info.port = server ? server->port : own.port;
    info.https = server ? server->https : own.https;
    info.version = own.version;
    info.ips = container().read(networkStateProvider).state().localIps;
    return info;
}

DeviceQrState DeviceQrNotifier::build()
{
    rebuildOn(container().read(deviceFullInfoProvider));
    rebuildOn(container().read(networkStateProvider));
    rebuildOn(container().read(serverProvider));
    return {QString::fromUtf8(toJsonText(scanInfo())), container().read(serverProvider).state().has_value()};
}

} // namespace kvr
