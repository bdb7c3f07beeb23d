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
    c.failReason = std::optional<QString>();
    c.unprovenFrom = kEmpty;
    c.fromStranger = false;
    return c;
}

} // namespace

namespace {

MessageEntityTbCompanion txtRow(const DirectMessageEntry &e, const QString &failReason = {},
                                const QString &unprovenFrom = {})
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
    if (e.status == -1 && !failReason.isEmpty())
        c.failReason = std::optional<QString>(failReason);
    c.unprovenFrom = unprovenFrom;
    return c;
}

// Deletes the texts of `sender` beyond the limits, oldest first by arrival
// (entity_id: the time a text carries is the sender's to choose). Answers
// their message ids. Only the texts proven to be the sender's count: those
// of unproven senders under its id are strangers' texts.
QStringList trimTextsOf(SqlConnection &db, const QString &sender, ReceivedTextLimits limits)
{
    struct Text {
        qint64 entityId;
        QString id;
        qint64 units;
    };
    // Only the first maxCount + 1 rows are walked: every save trims, so at
    // most one is over the count, besides what an earlier version kept.
    const auto texts =
        db.select<Text>(QStringLiteral("SELECT entity_id, id, file_size FROM message_entity_tb "
                                       "WHERE msg_entity_type = 'txt' AND sender_device_id = ? AND unproven_from = '' "
                                       "ORDER BY entity_id DESC LIMIT ?"),
                        {sender, qint64(limits.maxCount) + 1}, [](SqlStatement &st) {
                            return Text{st.int64(0), st.text(1), st.int64(2)};
                        });
    qint64 units = 0;
    qsizetype kept = 0;
    for (; kept < texts.size(); ++kept) {
        units += texts[kept].units;
        if (kept > 0 && (kept >= limits.maxCount || units > limits.maxUnits))
            break;
    }
    if (kept == texts.size())
        return {};
    QStringList removed;
    for (qsizetype i = kept; i < texts.size(); ++i)
        removed << texts[i].id;
    // Everything older than the first text that went goes too.
    const qint64 bound = texts[kept].entityId;
    if (texts.size() > limits.maxCount) {
        const auto older = db.select<QString>(
            QStringLiteral("SELECT id FROM message_entity_tb WHERE msg_entity_type = 'txt' AND sender_device_id = ? "
                           "AND unproven_from = '' AND entity_id < ?"),
            {sender, texts.last().entityId}, [](SqlStatement &st) { return st.text(0); });
        removed << older;
    }
    deleteRows<MessageEntityTb>(
        db,
        QStringLiteral("msg_entity_type = 'txt' AND sender_device_id = ? AND unproven_from = '' AND entity_id <= ?"),
        {sender, bound});
    return removed;
}

// A device this device sent something to, a file or a text: only this
// device writes such rows (a received text names this device as its
// receiver). `peer` is the SQL of the device id.
QString sentToSql(const QString &peer)
{
    return QStringLiteral("EXISTS (SELECT 1 FROM message_entity_tb s WHERE s.receiver_device_id = %1 AND "
                          "(s.msg_entity_type = 'fileSend' OR (s.msg_entity_type = 'txt' AND s.sender_device_id = ?)))")
        .arg(peer);
}

bool isStranger(SqlConnection &db, const QString &sender, const StrangerTexts &strangers)
{
    if (sender == strangers.ownDeviceId || strangers.knownDeviceIds.contains(sender))
        return false;
    return !db.scalar(QStringLiteral("SELECT ") + sentToSql(QStringLiteral("?")), {sender, strangers.ownDeviceId})
                .value_or(0);
}

// Deletes the texts of all strangers beyond their limits together, oldest
// first by arrival, whoever sent them; the newest stays. Answers them. A
// stranger's text is one stored as a stranger's, while its sender is still
// a stranger, or one whose sender was not proven, whatever device it names;
// a text a known device sent is its own for good, and an unproven text under
// its id counts only itself.
QList<RemovedText> trimStrangerTexts(SqlConnection &db, const StrangerTexts &strangers)
{
    struct Text {
        qint64 entityId;
        QString id;
        QString sender;
        qint64 units;
        bool unproven;
    };
    // Newest first, in one pass: the texts of unproven senders and those
    // stored as strangers' whose sender this device never sent anything to
    // since; the vouched ones are left out below.
    const QList<Text> texts = db.select<Text>(
        QStringLiteral("SELECT t.entity_id, t.id, t.sender_device_id, t.file_size, t.unproven_from != '' "
                       "FROM message_entity_tb t WHERE t.msg_entity_type = 'txt' AND t.sender_device_id != ? AND "
                       "(t.unproven_from != '' OR (t.from_stranger = 1 AND NOT ") +
            sentToSql(QStringLiteral("t.sender_device_id")) + QStringLiteral(")) ORDER BY t.entity_id DESC"),
        {strangers.ownDeviceId, strangers.ownDeviceId}, [](SqlStatement &st) {
            return Text{st.int64(0), st.text(1), st.text(2), st.int64(3), st.int64(4) != 0};
        });
    qint64 units = 0;
    qsizetype kept = 0;
    QList<RemovedText> removed;
    for (const Text &text : texts) {
        if (!text.unproven && strangers.knownDeviceIds.contains(text.sender))
            continue;
        units += text.units;
        if (kept > 0 && (kept >= strangers.limits.maxCount || units > strangers.limits.maxUnits)) {
            deleteRows<MessageEntityTb>(db, QStringLiteral("entity_id = ?"), {text.entityId});
            removed << RemovedText{text.id, text.sender};
        } else {
            ++kept;
        }
    }
    return removed;
}

} // namespace

QFuture<void> MessageDB::saveTxtMessage(const DirectMessageEntry &e, const QString &failReason, const QString &unproven)
{
    return replace(m_db, txtRow(e, failReason, unproven));
}

QFuture<QList<RemovedText>> MessageDB::saveReceivedTxtMessage(const DirectMessageEntry &e, const QString &unprovenFrom,
                                                              ReceivedTextLimits limits, const StrangerTexts &strangers)
{
    return m_db.run<QList<RemovedText>>(
        [row = txtRow(e, {}, unprovenFrom), sender = e.senderDeviceId, limits, strangers](SqlConnection &db) mutable {
            QList<RemovedText> removed;
            db.transaction([&] {
                const bool unproven = !row.unprovenFrom->isEmpty();
                // Whose the text is, as it arrives: a stranger's, or the
                // known device's for good.
                const bool stranger = unproven || isStranger(db, sender, strangers);
                row.fromStranger = stranger;
                removeByMsgId(db, *row.id);
                insertRow<MessageEntityTb>(db, row);
                if (!unproven) {
                    for (const QString &id : trimTextsOf(db, sender, limits))
                        removed << RemovedText{id, sender};
                }
                if (stranger)
                    removed << trimStrangerTexts(db, strangers);
            });
            return removed;
        });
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
    c.unprovenFrom = e.unprovenTo.value_or(kEmpty);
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
    c.unprovenFrom = e.unprovenFrom.value_or(kEmpty);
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
