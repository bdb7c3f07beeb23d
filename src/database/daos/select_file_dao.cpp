/*
 * Stores the saved outbox, one row per file, through closures given to AppDatabase::run.
 */
#include "database/daos/select_file_dao.h"

#include "database/sql/table_access.h"

namespace kvr {

QFuture<qint64> SelectFileDao::addRecord(const SelectFileTbCompanion &companion)
{
    return m_db.run<qint64>([companion](SqlConnection &db) { return insertRow<SelectFileTb>(db, companion); });
}

QFuture<void> SelectFileDao::batchAddRecords(const QList<SelectFileTbCompanion> &companions)
{
    return m_db.run<void>([companions](SqlConnection &db) {
        // When one insert throws, the rows before it are rolled back and the exception goes on to
        // the caller of this closure.
        db.transaction([&] {
            for (const auto &companion : companions)
                insertRow<SelectFileTb>(db, companion);
        });
    });
}

QFuture<QList<SelectFileTbData>> SelectFileDao::getList()
{
    return m_db.run<QList<SelectFileTbData>>([](SqlConnection &db) {
        // Newest means last inserted, since the order is by id and not by a time. Beyond 1000000
        // rows the oldest are left out.
        return selectRows<SelectFileTb>(db, QStringLiteral("ORDER BY id DESC LIMIT ? OFFSET 0"), {qint64(listLimit)});
    });
}

QFuture<int> SelectFileDao::clear()
{
    return m_db.run<int>(
        [](SqlConnection &db) { return db.execute(QStringLiteral("DELETE FROM %1").arg(SelectFileTb::def().name)); });
}

QFuture<int> SelectFileDao::deleteByFilePath(const QString &filePath)
{
    return m_db.run<int>([filePath](SqlConnection &db) {
        // Every row with this path goes, and the answer is 0 when there is none.
        return deleteRows<SelectFileTb>(db, QStringLiteral("file_path = ?"), {filePath});
    });
}

} // namespace kvr
