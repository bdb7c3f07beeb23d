#pragma once

#include "database/app_database.h"
#include "database/tables/clipboard_content_tb.h"

#include <QFuture>

namespace kvr {

// Access to clipboard_content_tb: the clipboard history, newest first.
class ClipboardDao {
public:
    static constexpr int listLimit = 10000;

    explicit ClipboardDao(AppDatabase &db) : m_db(db) {}

    // Inserts one record (content, createTime, sender and base64Encoded given).
    QFuture<qint64> addRecord(const ClipboardContentTbCompanion &companion);
    // The newest 10000 records, newest first.
    QFuture<QList<ClipboardContentTbData>> getList();
    QFuture<int> deleteById(qint64 id);
    QFuture<int> clear();

private:
    AppDatabase &m_db;
};

} // namespace kvr
