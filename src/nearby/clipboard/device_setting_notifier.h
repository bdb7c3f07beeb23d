#pragma once

#include "core/state/container.h"
#include "core/state/typed_state.h"
#include "nearby/clipboard/device_setting.h"

#include <QFuture>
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
    // Publishes the new permission at once, then stores it. No device id:
    // nothing happens.
    QFuture<void> enableDeviceSyncClipboard(const std::optional<QString> &did, bool allowed);

    ClipboardPermissions permissions() const;

protected:
    DeviceSettings build() override;

private:
    std::unique_ptr<DeviceSettingDao> m_dao;
};

inline const NotifierProvider<DeviceSettingNotifier> deviceSettingProvider{"deviceSettingProvider"};

} // namespace kvr
