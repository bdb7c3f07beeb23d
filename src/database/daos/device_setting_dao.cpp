/*
 * Reads and writes the settings rows, looked up by did. The public methods queue jobs through
 * AppDatabase::run; the helpers in the anonymous namespace take an open SqlConnection and are
 * called from inside those jobs. Arguments are captured by value because a job can outlive the
 * call that queued it.
 */
#include "database/daos/device_setting_dao.h"

#include "database/sql/table_access.h"

namespace kvr {

namespace {

std::optional<DeviceSettingTbData> selectByDid(SqlConnection &db, const QString &did)
{
    return selectOneRow<DeviceSettingTb>(db, QStringLiteral("WHERE did = ?"), {did});
}

int updateByDid(SqlConnection &db, const DeviceSettingTbCompanion &companion)
{
    // The did selects the row, so an update without one has no target. The throw happens inside
    // the job and reaches the caller through the future.
    if (!companion.did)
        throw DatabaseError(QStringLiteral("device_setting_tb: did is required to update a row"));
    return updateRows<DeviceSettingTb>(db, companion, QStringLiteral("did = ?"), {*companion.did});
}

} // namespace

QFuture<std::optional<DeviceSettingTbData>> DeviceSettingDao::getByDid(const QString &did)
{
    return m_db.run<std::optional<DeviceSettingTbData>>([did](SqlConnection &db) { return selectByDid(db, did); });
}

QFuture<qint64> DeviceSettingDao::addRecord(const DeviceSettingTbCompanion &companion)
{
    return m_db.run<qint64>([companion](SqlConnection &db) { return insertRow<DeviceSettingTb>(db, companion); });
}

QFuture<int> DeviceSettingDao::updateRecord(const DeviceSettingTbCompanion &companion)
{
    return m_db.run<int>([companion](SqlConnection &db) { return updateByDid(db, companion); });
}

QFuture<qint64> DeviceSettingDao::enableDeviceClipboard(const QString &did, bool enabled)
{
    return m_db.run<qint64>([did, enabled](SqlConnection &db) -> qint64 {
        DeviceSettingTbCompanion companion;
        companion.did = did;
        companion.enableClipboardSync = enabled;
        // Lookup and write share one job on the database thread, so no other job can add the row
        // between them. The result is a row id after an insert and a row count after an update, so
        // a 1 alone does not tell which happened.
        if (!selectByDid(db, did))
            return insertRow<DeviceSettingTb>(db, companion);
        return updateByDid(db, companion);
    });
}

QFuture<QList<DeviceSettingTbData>> DeviceSettingDao::getList()
{
    return m_db.run<QList<DeviceSettingTbData>>([](SqlConnection &db) {
        return selectRows<DeviceSettingTb>(db, QStringLiteral("ORDER BY id DESC LIMIT ? OFFSET 0"),
                                           {qint64(listLimit)});
    });
}

} // namespace kvr
