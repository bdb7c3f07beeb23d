#pragma once

#include "database/app_database.h"
#include "database/tables/select_file_tb.h"

#include <QFuture>

namespace kvr {

// Access to select_file_tb: the saved outbox.
class SelectFileDao {
public:
    static constexpr int listLimit = 1000000;

    explicit SelectFileDao(AppDatabase &db) : m_db(db) {}

    // Inserts one file (fileName and filePath given); answers its id.
    QFuture<qint64> addRecord(const SelectFileTbCompanion &companion);
    // Inserts all of them in one transaction: all rows or none.
    QFuture<void> batchAddRecords(const QList<SelectFileTbCompanion> &companions);
    // Every saved file, newest first.
    QFuture<QList<SelectFileTbData>> getList();
    QFuture<int> clear();
    QFuture<int> deleteByFilePath(const QString &filePath);

private:
    AppDatabase &m_db;
};

} // namespace kvr
