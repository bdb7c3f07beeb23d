/*
 * Queues the statements on the clipboard table as jobs for AppDatabase::run and returns their
 * futures. The jobs run later on the database thread, so they capture arguments by value, and a
 * failure surfaces in the future, not at the call.
 */
#include "database/daos/clipboard_dao.h"

#include "database/sql/table_access.h"

namespace kvr {

QFuture<qint64> ClipboardDao::addRecord(const ClipboardContentTbCompanion &companion)
{
    return m_db.run<qint64>([companion](SqlConnection &db) { return insertRow<ClipboardContentTb>(db, companion); });
}

QFuture<QList<ClipboardContentTbData>> ClipboardDao::getList()
{
    return m_db.run<QList<ClipboardContentTbData>>([](SqlConnection &db) {
        // Newest means the highest id here; createTime plays no part in the order.
        return selectRows<ClipboardContentTb>(db, QStringLiteral("ORDER BY id DESC LIMIT ? OFFSET 0"),
                                              {qint64(listLimit)});
    });
}

QFuture<int> ClipboardDao::deleteById(qint64 id)
{
    return m_db.run<int>(
        [id](SqlConnection &db) { return deleteRows<ClipboardContentTb>(db, QStringLiteral("id = ?"), {id}); });
}

QFuture<int> ClipboardDao::clear()
{
    return m_db.run<int>([](SqlConnection &db) {
        return db.execute(QStringLiteral("DELETE FROM %1").arg(ClipboardContentTb::def().name));
    });
}

} // namespace kvr
