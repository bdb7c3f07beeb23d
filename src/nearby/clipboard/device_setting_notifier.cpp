/*
 * Holds the clipboard permission of each peer in a published map backed by a table, with the map
 * answering first. A suspension puts false into the map and keeps the former setting in
 * m_suspended, without touching the table; resume() or a new decision removes that entry.
 */
#include "nearby/clipboard/device_setting_notifier.h"

#include "database/daos/device_setting_dao.h"
#include "database/database_holder.h"

namespace kvr {

DeviceSettingNotifier::DeviceSettingNotifier() = default;
DeviceSettingNotifier::~DeviceSettingNotifier() = default;

DeviceSettings DeviceSettingNotifier::build()
{
    m_dao = std::make_unique<DeviceSettingDao>(DatabaseHolder::get());
    return {};
}

QFuture<void> DeviceSettingNotifier::initHistory()
{
    return m_dao->getList().then(this, [this](const QList<DeviceSettingTbData> &rows) {
        if (rows.isEmpty())
            return;
        QMap<QString, DeviceSetting> map;
        for (const DeviceSettingTbData &row : rows) {
            // The first row met for a device id is kept, so the result depends on the order in
            // which getList returns the rows.
            if (map.contains(row.did))
                continue;
            map.insert(row.did, DeviceSetting{row.enableClipboardSync});
            // Fills in the setting of a device suspended before the load. If its row says allowed,
            // m_suspended now holds allowed, while the false already in state() overrides the row
            // below; resume() later restores allowed.
            if (const auto it = m_suspended.find(row.did); it != m_suspended.end() && !*it)
                *it = map.value(row.did);
        }
        // A change made while the rows were read is newer than they are.
        for (auto it = state().begin(); it != state().end(); ++it)
            map.insert(it.key(), it.value());
        setState(std::move(map));
    });
}

QFuture<bool> DeviceSettingNotifier::isDeviceDidClipboardEnabled(const std::optional<QString> &did)
{
    if (!did)
        return QtFuture::makeReadyFuture(false);
    const auto it = state().constFind(*did);
    // A suspended device is answered here with false, so its stored permission in the table is not
    // consulted.
    if (it != state().constEnd())
        return QtFuture::makeReadyFuture(it->allowed);
    return m_dao->getByDid(*did).then(
        this, [](const std::optional<DeviceSettingTbData> &row) { return row ? row->enableClipboardSync : false; });
}

QFuture<void> DeviceSettingNotifier::enableDeviceSyncClipboard(const std::optional<QString> &did, bool allowed)
{
    if (!did)
        return QtFuture::makeReadyFuture();
    // Dropping the suspension first makes a later resume() do nothing, so it cannot overwrite this
    // decision with the older setting.
    m_suspended.remove(*did);
    QMap<QString, DeviceSetting> next = state();
    next.insert(*did, DeviceSetting{allowed});
    setState(std::move(next));
    return m_dao->enableDeviceClipboard(*did, allowed).then(this, [](qint64) {});
}

void DeviceSettingNotifier::suspend(const QString &did)
{
    // A second suspension would otherwise save the false set by the first one as the setting to
    // restore.
    if (m_suspended.contains(did))
        return;
    const auto it = state().constFind(did);
    m_suspended.insert(did, it == state().constEnd() ? std::nullopt : std::optional<DeviceSetting>(*it));
    QMap<QString, DeviceSetting> next = state();
    next.insert(did, DeviceSetting{false});
    setState(std::move(next));
}

void DeviceSettingNotifier::resume(const QString &did)
{
    const auto it = m_suspended.constFind(did);
    if (it == m_suspended.constEnd())
        return;
    const std::optional<DeviceSetting> before = *it;
    m_suspended.erase(it);
    QMap<QString, DeviceSetting> next = state();
    if (before)
        next.insert(did, *before);
    else
        next.remove(did);
    setState(std::move(next));
}

// False for a device that is not suspended, and for one whose earlier setting is still unknown
// because initHistory has not filled it in.
bool DeviceSettingNotifier::allowedBeforeSuspension(const QString &did) const
{
    const auto it = m_suspended.constFind(did);
    return it != m_suspended.constEnd() && it->has_value() && (*it)->allowed;
}

ClipboardPermissions DeviceSettingNotifier::permissions() const
{
    ClipboardPermissions permissions;
    for (auto it = state().cbegin(); it != state().cend(); ++it) {
        if (it.value().allowed)
            permissions.allowedDids << it.key();
    }
    return permissions;
}

} // namespace kvr
