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
    // A transfer has ended: the path its file has on this device (a
    // download's, once it went well), and what the server may still hold of
    // an upload under its hidden name (empty: nothing).
    QFuture<int> setEnded(qint64 id, const std::optional<QString> &localPath, const QString &uploadLeftover);
    // What a cut upload left is gone from the server.
    QFuture<int> clearLeftover(qint64 id);

    // The transfers an earlier run left: those under way when it ended
    // (`interrupted`, now ended), and every upload whose hidden file may
    // still be on its server (`leftovers`, those just ended among them).
    struct Recovered {
        QList<PanLocalEntityTbData> interrupted;
        QList<PanLocalEntityTbData> leftovers;
    };
    QFuture<Recovered> recover();

private:
    AppDatabase &m_db;
};

} // namespace kvr
