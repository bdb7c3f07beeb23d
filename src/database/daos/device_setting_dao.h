#pragma once

#include "database/app_database.h"
#include "database/tables/device_setting_tb.h"

#include <QFuture>

namespace kvr {

// Access to device_setting_tb: the clipboard-sync permission per peer device id.
class DeviceSettingDao {
public:
    static constexpr int listLimit = 10000;

    explicit DeviceSettingDao(AppDatabase &db) : m_db(db) {}

    QFuture<std::optional<DeviceSettingTbData>> getByDid(const QString &did);
    // Inserts one row (did given); answers its id.
    QFuture<qint64> addRecord(const DeviceSettingTbCompanion &companion);
    // Writes the given columns on the row of the companion's did; answers the rows changed.
    QFuture<int> updateRecord(const DeviceSettingTbCompanion &companion);
    // Stores the flag for `did`: the new row's id after an insert, the rows
    // changed after an update.
    QFuture<qint64> enableDeviceClipboard(const QString &did, bool enabled);
    // Every row, newest first, at most 10000.
    QFuture<QList<DeviceSettingTbData>> getList();

private:
    AppDatabase &m_db;
};

} // namespace kvr
