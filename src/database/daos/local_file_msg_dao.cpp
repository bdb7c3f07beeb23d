/*
 * Keeps the file rows of messages and clears up transfers that an earlier run left open. Methods
 * queue their work on the database thread through AppDatabase::run and return a future. The
 * clean-up is two calls whose order matters: unfinishedDownloadPaths first, then failUnfinished,
 * because the second moves the rows to state 3, where the first no longer finds them.
 */
#include "database/daos/local_file_msg_dao.h"

#include "database/sql/table_access.h"

namespace kvr {

QFuture<qint64> LocalFileMsgDao::saveLocalFileMsg(const LocalFileMsgTbCompanion &companion)
{
    return m_db.run<qint64>([companion](SqlConnection &db) -> qint64 {
        if (!companion.fileId)
            throw DatabaseError(QStringLiteral("local_file_msg_tb: file_id is required"));
        // The lookup and the write are one job, so two saves of the same fileId queued together
        // cannot both insert: the second finds the first one's row and updates it.
        const auto stored = selectOneRow<LocalFileMsgTb>(db, QStringLiteral("WHERE file_id = ?"), {*companion.fileId});
        if (!stored)
            return insertRow<LocalFileMsgTb>(db, companion);
        return updateRows<LocalFileMsgTb>(db, companion, QStringLiteral("file_id = ?"), {*companion.fileId});
    });
}

QFuture<std::optional<LocalFileMsgTbData>> LocalFileMsgDao::getByFileId(const QString &fileId)
{
    return m_db.run<std::optional<LocalFileMsgTbData>>([fileId](SqlConnection &db) {
        return selectOneRow<LocalFileMsgTb>(db, QStringLiteral("WHERE file_id = ?"), {fileId});
    });
}

QFuture<QList<LocalFileMsgTbData>> LocalFileMsgDao::getList(const QString &msgId)
{
    return m_db.run<QList<LocalFileMsgTbData>>([msgId](SqlConnection &db) {
        return selectRows<LocalFileMsgTb>(db, QStringLiteral("WHERE msg_id = ?"), {msgId});
    });
}

QFuture<int> LocalFileMsgDao::failUnfinished(const QString &text)
{
    return m_db.run<int>([text](SqlConnection &db) {
        // Only the two columns set here are given to the update; paths and ids stay as stored.
        LocalFileMsgTbCompanion failed;
        failed.fileHandleState = std::optional<int>(3);
        failed.fileHandleMsg = text;
        // NULL IN (0, 1) is not true in SQL, so rows without a state need their own IS NULL test.
        return int(updateRows<LocalFileMsgTb>(
            db, failed, QStringLiteral("file_handle_state IS NULL OR file_handle_state IN (0, 1)"), {}));
    });
}

QFuture<QStringList> LocalFileMsgDao::unfinishedDownloadPaths()
{
    return m_db.run<QStringList>([](SqlConnection &db) {
        QStringList paths;
        // The parentheses around the OR matter: AND binds tighter, and without them uploads in
        // state 0 or 1 would be listed too. Rows that have no local path yet are skipped.
        for (const LocalFileMsgTbData &row : selectRows<LocalFileMsgTb>(
                 db,
                 QStringLiteral("WHERE is_upload = 0 AND (file_handle_state IS NULL OR file_handle_state IN (0, 1))"),
                 {}))
            if (!row.fileLocalPath.isEmpty())
                paths.append(row.fileLocalPath);
        return paths;
    });
}

QFuture<QList<LocalFileMsgTbData>> LocalFileMsgDao::getAll()
{
    return m_db.run<QList<LocalFileMsgTbData>>(
        [](SqlConnection &db) { return selectRows<LocalFileMsgTb>(db, QString()); });
}

QFuture<QList<LocalFileMsgTbData>> LocalFileMsgDao::getByMsgIds(const QStringList &msgIds)
{
    return m_db.run<QList<LocalFileMsgTbData>>([msgIds](SqlConnection &db) {
        QList<LocalFileMsgTbData> rows;
        constexpr qsizetype kChunk = 500; // well under SQLite's limit of bound values
        // For 1200 ids this runs three queries, with 500, 500 and 200 marks; an empty list runs
        // none. Rows come back grouped by chunk in no promised order. An id repeated within a
        // chunk gives its rows once, one repeated across chunks gives them again.
        for (qsizetype at = 0; at < msgIds.size(); at += kChunk) {
            const QStringList chunk = msgIds.mid(at, kChunk);
            QList<SqlValue> params;
            for (const QString &id : chunk)
                params.append(id);
            const QStringList marks(chunk.size(), QStringLiteral("?"));
            rows += selectRows<LocalFileMsgTb>(db, QStringLiteral("WHERE msg_id IN (%1)").arg(marks.join(',')), params);
        }
        return rows;
    });
}

QFuture<int> LocalFileMsgDao::deleteById(qint64 id)
{
    return m_db.run<int>(
        [id](SqlConnection &db) { return deleteRows<LocalFileMsgTb>(db, QStringLiteral("id = ?"), {id}); });
}

QFuture<int> LocalFileMsgDao::deleteAllByMsgId(const QString &msgId)
{
    return m_db.run<int>(
        [msgId](SqlConnection &db) { return deleteRows<LocalFileMsgTb>(db, QStringLiteral("msg_id = ?"), {msgId}); });
}

} // namespace kvr
