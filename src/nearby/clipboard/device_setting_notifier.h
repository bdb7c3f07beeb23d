#pragma once

#include "core/state/container.h"
#include "core/state/typed_state.h"
#include "nearby/clipboard/device_setting.h"

#include <QFuture>
#include <QHash>
#include <QMap>

#include <memory>
#include <optional>

namespace kvr {

class DeviceSettingDao;

// The permissions as the screens read them (QML: `clipboardPermissions`).
struct ClipboardPermissions {
    Q_GADGET
public:
    QStringList allowedDids; // the device ids whose clipboard sync is allowed

    Q_INVOKABLE bool allows(const QString &did) const { return allowedDids.contains(did); }
};

// Whether clipboard sync with each peer (by device id) is allowed: the rows
// of device_setting_tb loaded at start and every change since. A peer found
// in neither the map nor the table is not allowed. QML: the singleton
// `DeviceSettings`, its state the allowed device ids.
class DeviceSettingNotifier : public KVR_TYPED_NOTIFIER(DeviceSettings) {
    Q_OBJECT
    Q_PROPERTY(kvr::ClipboardPermissions state READ permissions NOTIFY stateChanged)
public:
    DeviceSettingNotifier();
    ~DeviceSettingNotifier() override;

    // Loads the stored permissions (the newest row of each device id wins).
    QFuture<void> initHistory();
    // No device id: false. Otherwise the map's value, else the table's.
    QFuture<bool> isDeviceDidClipboardEnabled(const std::optional<QString> &did);
    // Publishes the new permission at once, then stores it; a decision ends
    // a suspension. No device id: nothing happens.
    QFuture<void> enableDeviceSyncClipboard(const std::optional<QString> &did, bool allowed);

    // Withholds the permission of a device without forgetting it, while the
    // device's record stands at an address it did not prove to be its own:
    // until resume(did) or a new decision (enableDeviceSyncClipboard) it is
    // not allowed. The table keeps the stored decision.
    void suspend(const QString &did);
    // Gives a suspended device its permission back, as it was.
    void resume(const QString &did);
    bool isSuspended(const QString &did) const { return m_suspended.contains(did); }
    // Whether the device was allowed when its permission was suspended (the
    // table's decision, where the map held none yet).
    bool allowedBeforeSuspension(const QString &did) const;

    ClipboardPermissions permissions() const;

protected:
    DeviceSettings build() override;

private:
    std::unique_ptr<DeviceSettingDao> m_dao;
    // Each suspended device's setting before the suspension (none when the
    // map did not hold it yet: the table then answers).
    QHash<QString, std::optional<DeviceSetting>> m_suspended;
};

inline const NotifierProvider<DeviceSettingNotifier> deviceSettingProvider{"deviceSettingProvider"};

} // namespace kvr
