#pragma once

// Rows of the three tables the file manager lists, written through their
// access objects, and files on disk for them.

#include "database/daos/local_file_msg_dao.h"
#include "database/daos/local_msg_dao.h"
#include "database/daos/message_entity_dao.h"
#include "database/daos/pan_entity_dao.h"
#include "database/database_holder.h"
#include "database/sql/sql_connection.h"
#include "support/await_future.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace kvr::test {

struct FileRows {
    // A time `minutes` after a fixed morning, so rows sort by it.
    static QDateTime at(int minutes) { return QDateTime(QDate(2025, 5, 1), QTime(9, 0)).addSecs(qint64(minutes) * 60); }

    // Writes a small file (its size on disk does not matter: rows carry their own).
    static QString touch(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("x");
        return path;
    }

    static void clear()
    {
        await(DatabaseHolder::get().run<void>([](SqlConnection &db) {
            for (const char *table :
                 {"message_entity_tb", "local_msg_data_tb", "local_file_msg_tb", "pan_local_entity_tb"})
                db.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        }));
    }

    // A local-network history row ("fileReceive", "fileSend" or "txt").
    static qint64 lan(const QString &msgId, const QString &fileName, const QString &fileType, const QString &path,
                      qint64 size, const QDateTime &time, const QString &kind = QStringLiteral("fileReceive"),
                      int status = 2)
    {
        MessageEntityTbCompanion c;
        c.msgEntityType = kind;
        c.id = msgId;
        c.fileName = fileName;
        c.fileType = fileType;
        c.mediaId = QString();
        c.path = path;
        c.savedToGallery = false;
        c.fileSize = size;
        c.data = QString();
        c.status = status;
        c.messageType = 0;
        c.base64Encoded = false;
        c.senderAlias = QStringLiteral("Peer");
        c.senderDeviceId = QStringLiteral("did-peer");
        c.receiverAlias = QStringLiteral("Me");
        c.receiverDeviceId = QStringLiteral("did-me");
        c.timestamp = time;
        MessageEntityDao dao(DatabaseHolder::get());
        return await(dao.addRecord(c));
    }

    // Cloud ids are 6 to 255 characters long: short names given here get a prefix.
    static QString cloudId(const QString &id) { return QStringLiteral("cloud-id-") + id; }

    // The account the cloud rows belong to unless a test names another.
    static constexpr qint64 kUserId = 7;

    // A cloud message (msgType 0 text, 1 file) of an account.
    static void cloudMessage(const QString &msgId, int msgType, const QDateTime &time, qint64 userId = kUserId)
    {
        LocalMsgDao dao(DatabaseHolder::get());
        await(dao.saveLocalMsg(
            LocalMsgDataTbCompanion::insert(cloudId(msgId), msgType, QStringLiteral("{}"), time, userId, 1)));
    }

    // A file of a cloud message; `state` 2 is downloaded.
    static qint64 cloudFile(const QString &msgId, const QString &fileId, const QString &fileName, int code, qint64 size,
                            const QString &path, bool isUpload = false, int state = 2)
    {
        auto c =
            LocalFileMsgTbCompanion::insert(cloudId(fileId), cloudId(msgId), fileName, code, size, false,
                                            QStringLiteral("u"), path, isUpload, state == 2 ? 1.0 : 0.0, QString());
        c.fileHandleState = std::optional<int>(state);
        LocalFileMsgDao dao(DatabaseHolder::get());
        await(dao.saveLocalFileMsg(c));
        return await(dao.getByFileId(cloudId(fileId)))->id;
    }

    // A drive transfer record.
    static qint64 pan(const QString &fileName, const QString &fileType, const QString &localPath, qint64 size,
                      const QDateTime &time)
    {
        PanLocalEntityTbCompanion c;
        c.fileName = fileName;
        c.fileType = fileType;
        c.fileSize = size;
        c.webdavClientId = QStringLiteral("drive-1");
        c.panPath = QStringLiteral("/dav/") + fileName;
        c.localPath = localPath;
        c.timestamp = time;
        PanEntityDao dao(DatabaseHolder::get());
        return await(dao.addRecord(c));
    }

    static qint64 count(const QString &table)
    {
        return await(DatabaseHolder::get().run<qint64>([table](SqlConnection &db) {
            return db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).value_or(0);
        }));
    }
};

} // namespace kvr::test
