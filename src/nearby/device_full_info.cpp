/*
 * Overlays live network and server state on this device's own record, so identity comes from one
 * provider and addresses, port and scheme from the two others.
 */
#include "nearby/device_full_info.h"

#include "core/identity/own_device.h"
#include "nearby/network/network_state_notifier.h"
#include "nearby/server/server_notifier.h"

namespace kvr {

Device DeviceFullInfoNotifier::build()
{
    auto &network = container().read(networkStateProvider);
    auto &server = container().read(serverProvider);
    auto &own = container().read(ownDeviceProvider);
    rebuildOn(network);
    rebuildOn(server);
    rebuildOn(own); // the alias, the device information

    const QStringList &ips = network.state().localIps;
    const auto &running = server.state();
    Device d = own.state();
    d.ip = ips.isEmpty() ? QStringLiteral("-") : ips.first();
    // Without a server state the record still holds definite values: port -1, https true and
    // download false.
    d.port = running ? running->port : -1;
    d.https = running ? running->https : true;
    d.download = running && running->webSendState.has_value(); // the browser download page is served
    d.allIps = ips;
    return d;
}

} // namespace kvr
