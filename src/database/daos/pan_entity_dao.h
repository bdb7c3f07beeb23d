#pragma once

#include "database/app_database.h"
#include "database/tables/pan_local_entity_tb.h"
#include "model/drive/pan_local_entity.h"

#include <QFuture>
#include <QHash>

namespace kvr {

// Access to pan_local_entity_tb: the records of drive transfers.
class PanEntityDao {
public:
    explicit PanEntityDao(AppDatabase &db) : m_db(db) {}

    // Inserts one row (every column but id given); answers its id.
    QFuture<qint64> addRecord(const PanLocalEntityTbCompanion &companion);
    QFuture<QList<PanLocalEntityTbData>> getByPanPath(const QString &panPath);
    // The oldest transfer of a drive path as the drive's record, with id 0.
    QFuture<std::optional<PanLocalEntity>> getPanLocalEntity(const QString &panPath);
    // The transfers of many paths of one drive (its key) in one trip: the
    // paths that have any, each with its records oldest first (with their ids).
    QFuture<QHash<QString, QList<PanLocalEntity>>> getPanLocalEntities(const QString &webdavClientId,
                                                                       const QStringList &panPaths);
    // Every transfer record.
    QFuture<QList<PanLocalEntityTbData>> getAll();
    // The newest `limit` transfer records.
    QFuture<QList<PanLocalEntityTbData>> getNewest(int limit);
    QFuture<int> deleteById(qint64 id);
    // The path a downloaded file got on this device.
    QFuture<int> updateLocalPath(qint64 id, const QString &localPath);

private:
    AppDatabase &m_db;
};

} // namespace kvr
