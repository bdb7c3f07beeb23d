/*
 * Stores, reads and deletes rows of message_entity_tb and turns a row back into a history entry.
 * Each query is a lambda given to m_db.run and answered through a future, so it captures its
 * arguments by value and does not depend on the caller's own. The converters at the end touch no
 * database: they take a row already read, and the caller has to pick the one that fits the row's
 * kind.
 */
#include "database/daos/message_entity_dao.h"

#include "database/sql/table_access.h"

namespace kvr {

namespace {

// Reads back the name that enumName gave when the file was saved. An unknown name throws, so such
// a row fails in either file converter instead of passing for another type.
FileType fileTypeOf(const MessageEntityTbData &row)
{
    const auto type = enumFromName<FileType>(row.fileType);
    if (!type)
        throw DatabaseError(QStringLiteral("message_entity_tb: unknown file type \"%1\"").arg(row.fileType));
    return *type;
}

} // namespace

// A plain insert: unlike the saves in MessageDB, it does not first remove a row with the same
// message id.
QFuture<qint64> MessageEntityDao::addRecord(const MessageEntityTbCompanion &companion)
{
    return m_db.run<qint64>([companion](SqlConnection &db) { return insertRow<MessageEntityTb>(db, companion); });
}

QFuture<QList<MessageEntityTbData>> MessageEntityDao::getList()
{
    return m_db.run<QList<MessageEntityTbData>>([](SqlConnection &db) {
        return selectRows<MessageEntityTb>(
            db, QStringLiteral("ORDER BY timestamp DESC, entity_id DESC LIMIT ? OFFSET 0"), {qint64(listLimit)});
    });
}

QFuture<QList<TimelineRow>> MessageEntityDao::getTimelineRows(int textLength)
{
    return m_db.run<QList<TimelineRow>>([textLength](SqlConnection &db) {
        QStringList columns;
        // The select list follows the table's definition, and the shortened text keeps the name
        // data, so readRow can read the result like a full row.
        for (const ColumnDef &column : MessageEntityTb::def().columns)
            columns << (column.name == QLatin1String("data") ? QStringLiteral("substr(data, 1, ?1) AS data")
                                                             : column.name);
        // ?1 serves both the cut and the test, and length(data) measures the stored text, not the
        // alias. With textLength 100, a text of 250 characters comes back as its first 100 with
        // text_cut 1, and one of exactly 100 comes back whole with 0. SQLite counts characters
        // here, not UTF-16 units as QString::size does.
        const QString sql = QStringLiteral("SELECT %1, length(data) > ?1 AS text_cut FROM %2 "
                                           "ORDER BY timestamp DESC, entity_id DESC LIMIT ?2 OFFSET 0")
                                .arg(columns.join(QStringLiteral(", ")), MessageEntityTb::def().name);
        return db.select<TimelineRow>(sql, {qint64(textLength), qint64(listLimit)}, [](SqlStatement &st) {
            return TimelineRow{readRow<MessageEntityTbData>(st),
                               st.int64(st.columnIndex(QStringLiteral("text_cut"))) != 0};
        });
    });
}

QFuture<QHash<QString, QString>> MessageEntityDao::getTexts(const QStringList &msgIds)
{
    return m_db.run<QHash<QString, QString>>([msgIds](SqlConnection &db) {
        QHash<QString, QString> texts;
        // An id without a text row gets no entry, which keeps it apart from a text that is empty.
        // A repeated id sets the same entry again.
        for (const QString &id : msgIds) {
            const auto rows = db.select<QString>(
                QStringLiteral("SELECT data FROM message_entity_tb WHERE id = ? AND msg_entity_type = 'txt' LIMIT 1"),
                {id}, [](SqlStatement &st) { return st.text(0); });
            if (!rows.isEmpty())
                texts.insert(id, rows.first());
        }
        return texts;
    });
}

namespace {

// The rows of files this device keeps: not texts, and not sent files whose
// upload failed or was cancelled (their status is negative; the rows kept
// before outcomes were recorded have 0 and count as sent).
const QString kKeptFiles =
    QStringLiteral("WHERE msg_entity_type <> 'txt' AND NOT (msg_entity_type = 'fileSend' AND status < 0)");

} // namespace

QFuture<QList<MessageEntityTbData>> MessageEntityDao::getFileRows()
{
    return m_db.run<QList<MessageEntityTbData>>(
        [](SqlConnection &db) { return selectRows<MessageEntityTb>(db, kKeptFiles); });
}

QFuture<QList<MessageEntityTbData>> MessageEntityDao::getNewestFileRows(int limit)
{
    return m_db.run<QList<MessageEntityTbData>>([limit](SqlConnection &db) {
        return selectRows<MessageEntityTb>(db, kKeptFiles + QStringLiteral(" ORDER BY timestamp DESC LIMIT ?"),
                                           {qint64(limit)});
    });
}

QFuture<std::optional<MessageEntityTbData>> MessageEntityDao::getByMsgId(const QString &msgId)
{
    return m_db.run<std::optional<MessageEntityTbData>>([msgId](SqlConnection &db) {
        return selectOneRow<MessageEntityTb>(db, QStringLiteral("WHERE id = ?"), {msgId});
    });
}

QFuture<QList<MessageEntityTbData>> MessageEntityDao::getConversationPage(const QString &ownDid, const QString &peerKey,
                                                                          int skip, int count)
{
    return m_db.run<QList<MessageEntityTbData>>([ownDid, peerKey, skip, count](SqlConnection &db) {
        // The CASE works out the other side of each row and compares it with peerKey. A file goes
        // by its device id, or by the alias when it has none. With ownDid A, the texts A to B and
        // B to A both give B, while a text from B to C gives NULL, which equals nothing and leaves
        // the row out, as does a message_type other than 1. The values are bound in the order of
        // the question marks, so count comes before skip.
        return selectRows<MessageEntityTb>(
            db,
            QStringLiteral("WHERE (CASE msg_entity_type"
                           " WHEN 'fileSend' THEN CASE WHEN IFNULL(receiver_device_id, '') <> ''"
                           "  THEN receiver_device_id ELSE receiver_alias END"
                           " WHEN 'fileReceive' THEN CASE WHEN IFNULL(sender_device_id, '') <> ''"
                           "  THEN sender_device_id ELSE sender_alias END"
                           " WHEN 'txt' THEN CASE WHEN message_type <> 1 THEN NULL"
                           "  WHEN sender_device_id = ? THEN receiver_device_id"
                           "  WHEN receiver_device_id = ? THEN sender_device_id END"
                           " END) = ? ORDER BY timestamp DESC, entity_id DESC LIMIT ? OFFSET ?"),
            {ownDid, ownDid, peerKey, qint64(count), qint64(skip)});
    });
}

QFuture<int> MessageEntityDao::deleteByEntityId(qint64 entityId)
{
    return m_db.run<int>([entityId](SqlConnection &db) {
        return deleteRows<MessageEntityTb>(db, QStringLiteral("entity_id = ?"), {entityId});
    });
}

// Matches by message id alone, so every row that carries it goes, whatever its kind.
QFuture<int> MessageEntityDao::deleteById(const QString &msgId)
{
    return m_db.run<int>(
        [msgId](SqlConnection &db) { return deleteRows<MessageEntityTb>(db, QStringLiteral("id = ?"), {msgId}); });
}

// The values are given by position and must follow the field order of SendHistoryEntry. For a sent
// file the unprovenFrom column holds what fileSendRow took from unprovenTo, with empty standing
// for none.
SendHistoryEntry MessageEntityDao::toSendHistoryEntry(const MessageEntityTbData &row)
{
    return SendHistoryEntry{row.id,
                            row.fileName,
                            fileTypeOf(row),
                            row.path,
                            row.fileSize,
                            row.receiverAlias,
                            row.receiverDeviceId,
                            row.timestamp,
                            sendOutcomeOfStatus(row.status),
                            row.unprovenFrom.isEmpty() ? std::nullopt : std::optional<QString>(row.unprovenFrom)};
}

ReceiveHistoryEntry MessageEntityDao::toReceiveHistoryEntry(const MessageEntityTbData &row)
{
    return ReceiveHistoryEntry{row.id,
                               row.fileName,
                               fileTypeOf(row),
                               row.mediaId,
                               row.path,
                               row.savedToGallery,
                               row.fileSize,
                               row.senderAlias,
                               row.senderDeviceId,
                               row.timestamp,
                               row.unprovenFrom.isEmpty() ? std::nullopt : std::optional<QString>(row.unprovenFrom)};
}

// Reads no file type, so it cannot throw over one as the file converters can; the row's failReason
// and unprovenFrom are not carried over.
DirectMessageEntry MessageEntityDao::toDirectMessageEntry(const MessageEntityTbData &row)
{
    return DirectMessageEntry{row.id,
                              row.messageType,
                              row.data,
                              row.senderAlias,
                              row.senderDeviceId,
                              row.receiverAlias,
                              row.receiverDeviceId,
                              row.status,
                              row.timestamp,
                              false};
}

} // namespace kvr
