/*
 * Reads and writes the records of drive transfers, each method handing a closure with its SQL to
 * AppDatabase::run and returning the future. A transfer's row is inserted by addRecord, closed by
 * setEnded and, once the server holds no partial upload any more, relieved of its leftover by
 * clearLeftover. recover() treats every row still marked under way as interrupted, so it must run
 * before a new transfer is recorded.
 */
#include "database/daos/pan_entity_dao.h"

#include "database/sql/table_access.h"

namespace kvr {

QFuture<qint64> PanEntityDao::addRecord(const PanLocalEntityTbCompanion &companion)
{
    // The companion is captured by value because the closure may run after the caller's reference
    // is gone; the other methods copy their arguments for the same reason.
    return m_db.run<qint64>([companion](SqlConnection &db) { return insertRow<PanLocalEntityTb>(db, companion); });
}

QFuture<QList<PanLocalEntityTbData>> PanEntityDao::getByPanPath(const QString &panPath)
{
    return m_db.run<QList<PanLocalEntityTbData>>([panPath](SqlConnection &db) {
        return selectRows<PanLocalEntityTb>(db, QStringLiteral("WHERE pan_path = ?"), {panPath});
    });
}

QFuture<std::optional<PanLocalEntity>> PanEntityDao::getPanLocalEntity(const QString &panPath)
{
    return m_db.run<std::optional<PanLocalEntity>>([panPath](SqlConnection &db) -> std::optional<PanLocalEntity> {
        const auto rows =
            selectRows<PanLocalEntityTb>(db, QStringLiteral("WHERE pan_path = ? ORDER BY id LIMIT 1"), {panPath});
        if (rows.isEmpty())
            return std::nullopt;
        const auto &row = rows.first();
        return PanLocalEntity{0,           row.fileName,  row.fileType, row.fileSize, row.webdavClientId,
                              row.panPath, row.localPath, row.timestamp};
    });
}

QFuture<QHash<QString, QList<PanLocalEntity>>> PanEntityDao::getPanLocalEntities(const QString &webdavClientId,
                                                                                 const QStringList &panPaths)
{
    return m_db.run<QHash<QString, QList<PanLocalEntity>>>([webdavClientId, panPaths](SqlConnection &db) {
        QHash<QString, QList<PanLocalEntity>> found;
        constexpr qsizetype kChunk = 500; // well under SQLite's limit of bound values
        // Each query binds up to 500 paths and the client key: 1200 paths make three queries with
        // 501, 501 and 201 values. An empty list runs no query and gives an empty hash.
        for (qsizetype at = 0; at < panPaths.size(); at += kChunk) {
            const QStringList chunk = panPaths.mid(at, kChunk);
            QList<SqlValue> params{webdavClientId};
            for (const QString &p : chunk)
                params.append(p);
            // Only question marks enter the SQL text. Their number must match the chunk, as the
            // values are bound by position, the client key first.
            QStringList marks(chunk.size(), QStringLiteral("?"));
            const auto rows = selectRows<PanLocalEntityTb>(
                db, QStringLiteral("WHERE webdav_client_id = ? AND pan_path IN (%1) ORDER BY id").arg(marks.join(',')),
                params);
            // Rows arrive by id, so appending keeps a path's records oldest first. A path without
            // rows gets no key in the hash.
            for (const auto &row : rows) {
                found[row.panPath].append(PanLocalEntity{row.id, row.fileName, row.fileType, row.fileSize,
                                                         row.webdavClientId, row.panPath, row.localPath,
                                                         row.timestamp});
            }
        }
        return found;
    });
}

QFuture<QList<PanLocalEntityTbData>> PanEntityDao::getAll()
{
    return m_db.run<QList<PanLocalEntityTbData>>(
        [](SqlConnection &db) { return selectRows<PanLocalEntityTb>(db, QString()); });
}

QFuture<QList<PanLocalEntityTbData>> PanEntityDao::getNewest(int limit)
{
    return m_db.run<QList<PanLocalEntityTbData>>([limit](SqlConnection &db) {
        // SQLite takes a negative LIMIT as no limit at all.
        return selectRows<PanLocalEntityTb>(db, QStringLiteral("ORDER BY timestamp DESC LIMIT ?"), {qint64(limit)});
    });
}

QFuture<int> PanEntityDao::deleteById(qint64 id)
{
    return m_db.run<int>(
        [id](SqlConnection &db) { return deleteRows<PanLocalEntityTb>(db, QStringLiteral("id = ?"), {id}); });
}

QFuture<int> PanEntityDao::setEnded(qint64 id, const std::optional<QString> &localPath, const QString &uploadLeftover)
{
    PanLocalEntityTbCompanion companion;
    companion.localPath = localPath;
    companion.underWay = false;
    companion.uploadLeftover = uploadLeftover;
    return m_db.run<int>([companion, id](SqlConnection &db) {
        return updateRows<PanLocalEntityTb>(db, companion, QStringLiteral("id = ?"), {id});
    });
}

QFuture<int> PanEntityDao::clearLeftover(qint64 id)
{
    PanLocalEntityTbCompanion companion;
    companion.uploadLeftover = QString();
    return m_db.run<int>([companion, id](SqlConnection &db) {
        return updateRows<PanLocalEntityTb>(db, companion, QStringLiteral("id = ?"), {id});
    });
}

QFuture<PanEntityDao::Recovered> PanEntityDao::recover()
{
    return m_db.run<Recovered>([](SqlConnection &db) {
        Recovered found;
        // Must be read before the update below clears the flag, or nothing would match. The rows
        // returned therefore still carry the flag as set.
        found.interrupted = selectRows<PanLocalEntityTb>(db, QStringLiteral("WHERE under_way = 1 ORDER BY id"));
        if (!found.interrupted.isEmpty()) {
            PanLocalEntityTbCompanion ended;
            ended.underWay = false;
            updateRows<PanLocalEntityTb>(db, ended, QStringLiteral("under_way = 1"), {});
        }
        // Looks at the whole table, not just the rows ended above, so leftovers of earlier runs
        // are found again until clearLeftover is called for them. One row can be in both lists.
        found.leftovers = selectRows<PanLocalEntityTb>(db, QStringLiteral("WHERE upload_leftover != '' ORDER BY id"));
        return found;
    });
}

} // namespace kvr
