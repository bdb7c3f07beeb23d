#pragma once

#include "database/app_database.h"
#include "database/tables/local_file_msg_tb.h"

#include <QFuture>

namespace kvr {

// Access to local_file_msg_tb: the files of cloud file messages, stored by file id.
class LocalFileMsgDao {
public:
    explicit LocalFileMsgDao(AppDatabase &db) : m_db(db) {}

    // Inserts the file (new row id) or, when its fileId is stored, writes every
    // present value over the stored row (rows changed). fileId is required.
    QFuture<qint64> saveLocalFileMsg(const LocalFileMsgTbCompanion &companion);
    QFuture<std::optional<LocalFileMsgTbData>> getByFileId(const QString &fileId);
    // Every file of one message.
    QFuture<QList<LocalFileMsgTbData>> getList(const QString &msgId);
    // Rows left waiting (no state, 0) or running (1) by an earlier run become
    // failed (3) with `text`; answers how many.
    QFuture<int> failUnfinished(const QString &text);
    // The local paths of the downloads left waiting or running by an earlier
    // run (read before failUnfinished marks them).
    QFuture<QStringList> unfinishedDownloadPaths();
    // Every file row of every message.
    QFuture<QList<LocalFileMsgTbData>> getAll();
    // Every file of these messages.
    QFuture<QList<LocalFileMsgTbData>> getByMsgIds(const QStringList &msgIds);
    QFuture<int> deleteById(qint64 id);
    QFuture<int> deleteAllByMsgId(const QString &msgId);

private:
    AppDatabase &m_db;
};

} // namespace kvr
