#include "database/daos/message_db.h"

#include "database/sql/table_access.h"
#include "database/tables/message_entity_tb.h"

namespace kvr {

namespace {

const QString kEmpty = QStringLiteral("");

void removeByMsgId(SqlConnection &db, const QString &msgId)
{
    const auto row = selectOneRow<MessageEntityTb>(db, QStringLiteral("WHERE id = ?"), {msgId});
    if (row)
        deleteRows<MessageEntityTb>(db, QStringLiteral("entity_id = ?"), {row->entityId});
}

QFuture<void> replace(AppDatabase &database, const MessageEntityTbCompanion &companion)
{
    return database.run<void>([companion](SqlConnection &db) {
        db.transaction([&] {
            removeByMsgId(db, *companion.id);
            insertRow<MessageEntityTb>(db, companion);
        });
    });
}

// Each row replaced on its own (a savepoint per row, so one refused row keeps
// the others) inside one transaction: one trip to the database thread and
// one commit for the lot. Answers, per row in order, null or its error.
QFuture<QList<std::exception_ptr>> replaceAll(AppDatabase &database, QList<MessageEntityTbCompanion> companions)
{
    return database.run<QList<std::exception_ptr>>([companions = std::move(companions)](SqlConnection &db) {
        QList<std::exception_ptr> outcomes;
        outcomes.reserve(companions.size());
        db.transaction([&] {
            for (const MessageEntityTbCompanion &companion : companions) {
                db.execute(QStringLiteral("SAVEPOINT history_row"));
                try {
                    removeByMsgId(db, *companion.id);
                    insertRow<MessageEntityTb>(db, companion);
                    outcomes << std::exception_ptr();
                } catch (const std::exception &) {
                    outcomes << std::current_exception();
                    db.execute(QStringLiteral("ROLLBACK TO history_row"));
                }
                db.execute(QStringLiteral("RELEASE history_row"));
            }
        });
        return outcomes;
    });
}

// A companion with every column given as the empty or false value.
MessageEntityTbCompanion blank(const QString &kind, const QString &id, const QDateTime &timestamp)
{
    MessageEntityTbCompanion c;
    c.msgEntityType = kind;
    c.id = id;
    c.fileName = kEmpty;
    c.fileType = kEmpty;
    c.mediaId = kEmpty;
    c.path = kEmpty;
    c.savedToGallery = false;
    c.fileSize = 0;
    c.data = kEmpty;
    c.status = 0;
    c.messageType = 0;
    c.base64Encoded = false;
    c.senderAlias = kEmpty;
    c.senderDeviceId = kEmpty;
    c.receiverAlias = kEmpty;
    c.receiverDeviceId = kEmpty;
    c.timestamp = timestamp;
    return c;
}

} // namespace

QFuture<void> MessageDB::saveTxtMessage(const DirectMessageEntry &e)
{
    auto c = blank(QStringLiteral("txt"), e.id, e.timestamp);
    c.messageType = e.messageType;
    c.data = e.data;
    c.fileSize = e.data.size(); // UTF-16 code units
    c.senderAlias = e.senderAlias;
    c.senderDeviceId = e.senderDeviceId;
    c.receiverAlias = e.receiverAlias;
    c.receiverDeviceId = e.receiverDeviceId;
    c.status = e.status;
    c.base64Encoded = bool(e.base64Encoded);
    return replace(m_db, c);
}

namespace {

MessageEntityTbCompanion fileSendRow(const SendHistoryEntry &e)
{
    auto c = blank(QStringLiteral("fileSend"), e.id, e.timestamp);
    c.fileName = e.fileName;
    c.fileType = enumName(e.fileType);
    c.path = e.path.value_or(kEmpty);
    c.fileSize = e.fileSize;
    c.receiverAlias = e.receiverAlias;
    c.receiverDeviceId = e.receiverDeviceId.value_or(kEmpty);
    if (e.outcome)
        c.status = sendOutcomeStatus(*e.outcome);
    return c;
}

MessageEntityTbCompanion fileReceiveRow(const ReceiveHistoryEntry &e)
{
    auto c = blank(QStringLiteral("fileReceive"), e.id, e.timestamp);
    c.fileName = e.fileName;
    c.fileType = enumName(e.fileType);
    c.mediaId = e.mediaId.value_or(kEmpty);
    c.path = e.path.value_or(kEmpty);
    c.savedToGallery = e.savedToGallery;
    c.fileSize = e.fileSize;
    c.senderAlias = e.senderAlias;
    c.senderDeviceId = e.senderDeviceId.value_or(kEmpty);
    return c;
}

template <class Entry>
QList<MessageEntityTbCompanion> rowsOf(const QList<Entry> &entries, MessageEntityTbCompanion (*row)(const Entry &))
{
    QList<MessageEntityTbCompanion> rows;
    rows.reserve(entries.size());
    for (const Entry &entry : entries)
        rows << row(entry);
    return rows;
}

} // namespace

QFuture<void> MessageDB::saveFileSendMessage(const SendHistoryEntry &e) { return replace(m_db, fileSendRow(e)); }

QFuture<void> MessageDB::saveFileReceiveMessage(const ReceiveHistoryEntry &e)
{
    return replace(m_db, fileReceiveRow(e));
}

QFuture<QList<std::exception_ptr>> MessageDB::saveFileSendMessages(const QList<SendHistoryEntry> &entries)
{
    return replaceAll(m_db, rowsOf(entries, &fileSendRow));
}

QFuture<QList<std::exception_ptr>> MessageDB::saveFileReceiveMessages(const QList<ReceiveHistoryEntry> &entries)
{
    return replaceAll(m_db, rowsOf(entries, &fileReceiveRow));
}

QFuture<void> MessageDB::removeMessageByMsgId(const QString &msgId)
{
    return m_db.run<void>([msgId](SqlConnection &db) { removeByMsgId(db, msgId); });
}

QFuture<void> MessageDB::removeMessagesByMsgIds(const QStringList &msgIds)
{
    return m_db.run<void>([msgIds](SqlConnection &db) {
        db.transaction([&] {
            for (const QString &msgId : msgIds)
                deleteRows<MessageEntityTb>(db, QStringLiteral("id = ?"), {msgId});
        });
    });
}

} // namespace kvr
