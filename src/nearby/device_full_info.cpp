#include "nearby/device_full_info.h"

#include "core/identity/device_info.h"
#include "core/identity/security_notifier.h"
#include "core/settings/persistence_service.h"
#include "core/settings/settings_notifier.h"
#include "nearby/network/network_state_notifier.h"
#include "nearby/server/server_notifier.h"

namespace kvr {

Device DeviceFullInfoNotifier::build()
{
    auto &network = container().read(networkStateProvider);
    auto &server = container().read(serverProvider);
    auto &info = container().read(deviceInfoProvider);
    rebuildOn(network);
    rebuildOn(server);
    rebuildOn(info);
    rebuildOn(container().read(settingsProvider)); // the alias

    const QStringList &ips = network.state().localIps;
    const auto &running = server.state();
    const DeviceInfoResult &device = info.state();
    Device d;
    d.did = device.deviceId;
    d.ip = ips.isEmpty() ? QStringLiteral("-") : ips.first();
    d.version = QStringLiteral("2.0");
    d.port = running ? running->port : -1;
    d.https = running ? running->https : true;
    d.fingerprint = container().read(securityProvider).state().certificateHash;
    d.alias = container().read(persistenceProvider)->getAlias().value_or(device.computerName);
    d.deviceModel = device.deviceModel;
    d.deviceType = device.deviceType;
    d.download = running && running->webSendState.has_value(); // the browser download page is served
    d.allIps = ips;
    return d;
}

} // namespace kvr
