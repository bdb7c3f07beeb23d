#pragma once

#include "database/app_database.h"
#include "database/tables/message_entity_tb.h"
#include "model/nearby/direct_message_entry.h"
#include "model/nearby/receive_history_entry.h"
#include "model/nearby/send_history_entry.h"

#include <QFuture>

namespace kvr {

// A row of the timeline: the text of a "txt" row may hold only its start.
struct TimelineRow {
    MessageEntityTbData row;
    bool textCut = false; // the row's data is longer than what row.data holds
};

// Access to message_entity_tb, the local-network history, and the mappings
// from its rows back to the history records.
class MessageEntityDao {
public:
    static constexpr int listLimit = 100000;

    explicit MessageEntityDao(AppDatabase &db) : m_db(db) {}

    // Inserts one row (every column but entity_id given); answers its entity_id.
    QFuture<qint64> addRecord(const MessageEntityTbCompanion &companion);
    // The newest 100000 rows, by time descending (then the later stored
    // first), so that a longer history loses its oldest rows.
    QFuture<QList<MessageEntityTbData>> getList();
    // The rows of getList() with each text cut to its first `textLength`
    // characters: what the timelines hold, whatever the texts' sizes.
    QFuture<QList<TimelineRow>> getTimelineRows(int textLength);
    // The whole texts of these message ids ("txt" rows), by id.
    QFuture<QHash<QString, QString>> getTexts(const QStringList &msgIds);
    // The row of a message id; more than one row is an error.
    // Every row of a file this device keeps, without the list limit: the
    // received files and the sent files whose upload ended well (not texts,
    // not failed or cancelled sends).
    QFuture<QList<MessageEntityTbData>> getFileRows();
    // The newest `limit` of those.
    QFuture<QList<MessageEntityTbData>> getNewestFileRows(int limit);
    QFuture<std::optional<MessageEntityTbData>> getByMsgId(const QString &msgId);
    // One conversation's rows in the order of getList, `count` of them after
    // the newest `skip`: the files sent to the peer and received from it,
    // and the texts (message type 1) between this device (`ownDid`) and it.
    // A file row names the peer by its did, or by its alias when it has none.
    QFuture<QList<MessageEntityTbData>> getConversationPage(const QString &ownDid, const QString &peerKey, int skip,
                                                            int count);
    QFuture<int> deleteByEntityId(qint64 entityId);
    // Deletes every row of a message id.
    QFuture<int> deleteById(const QString &msgId);

    // A stored file_type that names no FileType fails with DatabaseError.
    static SendHistoryEntry toSendHistoryEntry(const MessageEntityTbData &row);
    static ReceiveHistoryEntry toReceiveHistoryEntry(const MessageEntityTbData &row);
    static DirectMessageEntry toDirectMessageEntry(const MessageEntityTbData &row);

private:
    AppDatabase &m_db;
};

} // namespace kvr
