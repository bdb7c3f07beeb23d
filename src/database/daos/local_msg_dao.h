#pragma once

#include "model/cloud/cloud_msg_data.h"
#include "database/app_database.h"
#include "database/tables/local_msg_data_tb.h"

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QStringList>

namespace kvr {

// Access to local_msg_data_tb: a message is written once, then only its send
// status (and why it failed) changes, and its place as the cloud lists it; a
// conversation is read ten messages at a time, newest first: by time to the
// millisecond, then in the cloud's order within it, then by message id
// (descending), so that every device orders one conversation alike.
// The reason a row keeps: only a failed status (-1) keeps one.
std::optional<QString> keptFailReason(int status, const QString &failReason);

// Where a stored message stands: its time (ms since the epoch; none where an
// older build kept only its second) and its place in its millisecond.
struct StoredMsgPlace {
    std::optional<qint64> time;
    int cloudOrder = 0;

    bool operator==(const StoredMsgPlace &) const = default;
};

class LocalMsgDao {
public:
    static constexpr int pageSize = 10;
    // Ids bound in one lookup, well under SQLite's limit on bound values.
    static constexpr int idChunk = 500;

    explicit LocalMsgDao(AppDatabase &db) : m_db(db) {}

    // Inserts the message (new row id) or, when its msgId is stored, sets only
    // the stored row's status (rows changed). msgId is required, and status on update.
    QFuture<qint64> saveLocalMsg(const LocalMsgDataTbCompanion &companion);
    // Stores a cloud message of account `userId` with `status`; a failed
    // one (-1) keeps `failReason`, any other status clears it.
    // A new row takes `cloudOrder`, its place in its millisecond.
    QFuture<qint64> saveCloudMsg(qint64 userId, const CloudMsgData &msg, int status,
                                 const QString &failReason = QString(), int cloudOrder = 0);
    // Stores several cloud messages of account `userId` with `status` in one
    // transaction, each as saveCloudMsg would (with its place as listed);
    // all or none are written.
    QFuture<void> saveCloudMsgs(qint64 userId, const QList<ListedMsg> &msgs, int status);
    // Where each of `msgIds` that has a row (any account or conversation)
    // stands.
    QFuture<QHash<QString, StoredMsgPlace>> getStoredPlaces(const QStringList &msgIds);
    // Gives a stored message another time, known to the millisecond (a
    // message sent again goes at the time it goes); answers the rows changed.
    QFuture<int> setTimestamp(const QString &msgId, const QDateTime &timestamp);
    // Stored messages take the time and the place the cloud lists them
    // with, in one transaction.
    QFuture<void> setPlaces(const QList<ListedMsg> &msgs);
    // The time of the newest row of a conversation of `userId` whose time is
    // kept to the second only; none without one.
    QFuture<std::optional<qint64>> getNewestWholeSecondTime(const QString &chatSearchKey, qint64 userId);
    // Keeps the times of such rows as they are (the cloud did not list them
    // again): those after `after` (ms), or all of them without it. Answers
    // the rows changed.
    QFuture<int> keepWholeSecondTimes(const QString &chatSearchKey, qint64 userId, std::optional<qint64> after);
    QFuture<std::optional<LocalMsgDataTbData>> getByMsgId(const QString &msgId);
    // One page of a conversation of `userId`, newest first, starting at `offset`.
    QFuture<QList<LocalMsgDataTbData>> getList(const QString &chatSearchKey, int offset, qint64 userId);
    // The page of a conversation of `userId` that follows the message
    // (`timestamp`, `cloudOrder`, `msgId`) in that order, whatever is held
    // of it.
    QFuture<QList<LocalMsgDataTbData>> getListAfter(const QString &chatSearchKey, qint64 userId,
                                                    const QDateTime &timestamp, int cloudOrder, const QString &msgId);
    // The time of the newest message of a conversation of `userId` that came
    // through the cloud from a device other than `ownDid`; none without one.
    QFuture<std::optional<QDateTime>> getNewestReceivedTime(const QString &chatSearchKey, qint64 userId,
                                                            const QString &ownDid);
    // Every message of every account and conversation.
    QFuture<QList<LocalMsgDataTbData>> getAll();
    // The newest `limit` file messages of every account and conversation.
    QFuture<QList<LocalMsgDataTbData>> getNewestFileMessages(int limit);
    QFuture<int> deleteByMsgId(const QString &msgId);

private:
    AppDatabase &m_db;
};

} // namespace kvr
