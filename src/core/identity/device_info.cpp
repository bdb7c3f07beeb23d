/*
 * Gathers the facts that identify this machine and lays the settings' overrides over them. The id
 * is kept in the preferences store, the raw facts in a cache for the process, and the notifier
 * starts from the provider's raw facts and rebuilds with the settings.
 */
#include "core/identity/device_info.h"

#include "core/crypto/md5_utils.h"
#include "core/settings/persistence_service.h"
#include "core/settings/settings_notifier.h"

#include <QSysInfo>
#include <QUuid>

namespace kvr {

namespace {
const QString kDeviceIdKey = QStringLiteral("__device_id");
std::optional<DeviceInfoResult> g_deviceInfo;
} // namespace

QString getDeviceId()
{
    PreferencesStore &store = PersistenceService::getSP();
    if (const auto id = store.getString(kDeviceIdKey))
        return *id;
    const QString id =
        QStringLiteral("sp_") + Md5Utils::generateMd5(QUuid::createUuid().toString(QUuid::WithoutBraces));
    store.setString(kDeviceIdKey, id);
    return id;
}

DeviceInfoResult getDeviceInfo()
{
    if (!g_deviceInfo) {
        DeviceInfoResult info;
        info.deviceId = getDeviceId();
        info.deviceType = DeviceType::desktop;
        info.deviceModel = QStringLiteral("Linux");
        info.computerName = QSysInfo::machineHostName();
        // Thrown before the cache is filled, so the next call tries again.
        if (info.computerName.isEmpty())
            throw Error(QStringLiteral("cannot read the computer name"));
        g_deviceInfo = info;
    }
    return *g_deviceInfo;
}

DeviceInfoResult DeviceInfoNotifier::build()
{
    auto &settings = container().read(settingsProvider);
    rebuildOn(settings);
    // A copy, so the overrides leave the provider's value alone, and clearing one brings the raw
    // value back at the next rebuild.
    DeviceInfoResult info = container().read(deviceRawInfoProvider);
    if (settings.state().deviceType)
        info.deviceType = *settings.state().deviceType;
    if (settings.state().deviceModel)
        info.deviceModel = settings.state().deviceModel;
    return info;
}

} // namespace kvr
