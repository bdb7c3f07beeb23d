/*
 * Assembles this machine's own Device record from the device info, the settings and the security
 * context, and rebuilds it when one of them changes.
 */
#include "core/identity/own_device.h"

#include "core/identity/device_info.h"
#include "core/identity/security_notifier.h"
#include "core/settings/persistence_service.h"
#include "core/settings/settings_notifier.h"

namespace kvr {

Device OwnDeviceNotifier::build()
{
    auto &info = container().read(deviceInfoProvider);
    auto &settings = container().read(settingsProvider);
    auto &security = container().read(securityProvider);
    rebuildOn(info);
    rebuildOn(settings); // the alias and the scheme
    rebuildOn(security); // the certificate, when it is reset

    const DeviceInfoResult &device = info.state();
    Device d;
    d.did = device.deviceId;
    // Placeholders: "-" is no address and -1 below no port.
    d.ip = QStringLiteral("-");
    d.version = QStringLiteral("2.0");
    d.port = -1;
    d.https = settings.state().https;
    d.fingerprint = security.state().certificateHash;
    // Read from persistence, so a new alias shows once a rebuild is triggered; without one the
    // computer name stands in.
    d.alias = container().read(persistenceProvider)->getAlias().value_or(device.computerName);
    d.deviceModel = device.deviceModel;
    d.deviceType = device.deviceType;
    return d;
}

} // namespace kvr
