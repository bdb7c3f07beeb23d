/*
 * Stores chat messages and reads them back in pages, newest first. Saving goes through upsert,
 * which writes a whole row for a new msgId but touches only status and fail reason on a stored
 * one; time and cloud order of a stored row are changed by setTimestamp and setPlaces instead. A
 * row marked whole_second has a time that getStoredPlaces does not report, and the mark is cleared
 * by those two setters or by keepWholeSecondTimes. The work runs as jobs on the database thread,
 * and the helpers that take a SqlConnection belong inside such a job.
 */
#include "database/daos/local_msg_dao.h"

#include "core/logging/logger.h"
#include "database/sql/table_access.h"

#include <limits>

namespace kvr {

static const Logger log("LocalMsgDao");

namespace {

// Inserts the row, or sets only the status of the stored row with its msgId.
qint64 upsert(SqlConnection &db, const LocalMsgDataTbCompanion &companion)
{
    // Both checks throw inside the job, so callers see them as a failed future. The msgId is
    // needed in either case, the status is checked only when a row is already stored.
    if (!companion.msgId)
        throw DatabaseError(QStringLiteral("local_msg_data_tb: msg_id is required"));
    const auto stored = selectOneRow<LocalMsgDataTb>(db, QStringLiteral("WHERE msg_id = ?"), {*companion.msgId});
    if (!stored)
        return insertRow<LocalMsgDataTb>(db, companion);
    if (!companion.status)
        throw DatabaseError(QStringLiteral("local_msg_data_tb: status is required to update a message"));
    // The status, with the reason of a failure when one is given.
    LocalMsgDataTbCompanion statusOnly;
    // A fresh companion, not the caller's, keeps the stored text, time and order from being
    // overwritten when the same message is saved again.
    statusOnly.status = companion.status;
    statusOnly.failReason = companion.failReason;
    return updateRows<LocalMsgDataTb>(db, statusOnly, QStringLiteral("msg_id = ?"), {*companion.msgId});
}

// Builds the full row for a message from the cloud. The reason passes through keptFailReason, so a
// reason given with another status than -1 is not stored.
LocalMsgDataTbCompanion cloudRow(qint64 userId, const CloudMsgData &msg, int status, const QString &failReason,
                                 int order = 0)
{
    auto companion =
        LocalMsgDataTbCompanion::insert(msg.msgId, msg.msgType, msg.msgData, msg.timestamp, userId, status);
    companion.sourceType = msg.sourceType;
    companion.senderDeviceId = msg.senderDeviceId;
    companion.receiverDeviceId = msg.receiverDeviceId;
    companion.chatSearchKey = msg.chatSearchKey;
    companion.failReason = keptFailReason(status, failReason);
    companion.cloudOrder = order;
    return companion;
}

// A conversation newest first; messages of one millisecond in the order the
// cloud lists them, then by message id: the same on every device.
const QString kNewestFirst = QStringLiteral(" ORDER BY timestamp DESC, cloud_order ASC, msg_id DESC");

} // namespace

// Status -1 is the one that carries a reason: (-1, "timeout") gives "timeout", while (1,
// "timeout") and (-1, "") both give nullopt.
std::optional<QString> keptFailReason(int status, const QString &failReason)
{
    if (status != -1 || failReason.isEmpty())
        return std::nullopt;
    return failReason;
}

QFuture<qint64> LocalMsgDao::saveLocalMsg(const LocalMsgDataTbCompanion &companion)
{
    return m_db.run<qint64>([companion](SqlConnection &db) { return upsert(db, companion); });
}

QFuture<qint64> LocalMsgDao::saveCloudMsg(qint64 userId, const CloudMsgData &msg, int status, const QString &failReason,
                                          int cloudOrder)
{
    // For a message already stored, cloudOrder and the time in msg have no effect, since upsert
    // then writes only the status part.
    return saveLocalMsg(cloudRow(userId, msg, status, failReason, cloudOrder));
}

QFuture<void> LocalMsgDao::saveCloudMsgs(qint64 userId, const QList<ListedMsg> &msgs, int status)
{
    return m_db.run<void>([userId, msgs, status](SqlConnection &db) {
        // One transaction commits the list as a unit instead of message by message. If an id
        // occurs twice, the second finds the row just inserted and only sets its status.
        db.transaction([&] {
            for (const ListedMsg &listed : msgs)
                upsert(db, cloudRow(userId, listed.message, status, QString(), listed.order));
        });
    });
}

QFuture<QHash<QString, StoredMsgPlace>> LocalMsgDao::getStoredPlaces(const QStringList &msgIds)
{
    using Places = QHash<QString, StoredMsgPlace>;
    return m_db.run<Places>([msgIds](SqlConnection &db) {
        Places found;
        // The ids are bound in chunks because SQLite limits the bound values of one statement. An
        // empty list runs no query.
        for (qsizetype from = 0; from < msgIds.size(); from += idChunk) {
            const QStringList chunk = msgIds.mid(from, idChunk);
            QList<SqlValue> params;
            for (const QString &id : chunk)
                params.append(id);
            QStringList marks;
            marks.fill(QStringLiteral("?"), chunk.size());
            const QString sql = QStringLiteral("SELECT msg_id, timestamp, whole_second, cloud_order FROM "
                                               "local_msg_data_tb WHERE msg_id IN (%1)")
                                    .arg(marks.join(QLatin1Char(',')));
            const auto rows = db.select<std::pair<QString, StoredMsgPlace>>(sql, params, [](SqlStatement &st) {
                // Column 2 is whole_second: when it is set, the place has no time but still has
                // its cloud order. With timestamp 5000, mark 0 and order 2 the place is (5000, 2);
                // with mark 1 it is (nullopt, 2).
                return std::pair(
                    st.text(0),
                    StoredMsgPlace{st.int64(2) != 0 ? std::nullopt : std::optional(st.int64(1)), int(st.int64(3))});
            });
            // Ids that are not stored are simply absent from the hash, and a repeated id ends up
            // as one entry.
            for (const auto &[id, place] : rows)
                found.insert(id, place);
        }
        return found;
    });
}

namespace {

// Gives a stored message its time and clears the whole_second mark in the same update, so the two
// cannot disagree. An unknown msgId changes no row; nothing is inserted.
int setTime(SqlConnection &db, const QString &msgId, const QDateTime &timestamp, std::optional<int> order)
{
    LocalMsgDataTbCompanion timeOnly;
    timeOnly.timestamp = timestamp;
    timeOnly.wholeSecond = false;
    timeOnly.cloudOrder = order;
    return updateRows<LocalMsgDataTb>(db, timeOnly, QStringLiteral("msg_id = ?"), {msgId});
}

} // namespace

QFuture<int> LocalMsgDao::setTimestamp(const QString &msgId, const QDateTime &timestamp)
{
    // No order is passed here, unlike in setPlaces, which sets time and order together.
    return m_db.run<int>([msgId, timestamp](SqlConnection &db) { return setTime(db, msgId, timestamp, std::nullopt); });
}

QFuture<void> LocalMsgDao::setPlaces(const QList<ListedMsg> &msgs)
{
    return m_db.run<void>([msgs](SqlConnection &db) {
        // Messages are ordered by time and cloud order together, so the new places are committed
        // as one unit and not one by one.
        db.transaction([&] {
            for (const ListedMsg &listed : msgs)
                setTime(db, listed.message.msgId, listed.message.timestamp, listed.order);
        });
    });
}

QFuture<std::optional<qint64>> LocalMsgDao::getNewestWholeSecondTime(const QString &chatSearchKey, qint64 userId)
{
    // Answers milliseconds since the epoch, or nullopt when the conversation has no marked row
    // left.
    return m_db.run<std::optional<qint64>>([chatSearchKey, userId](SqlConnection &db) {
        return db.scalar(QStringLiteral("SELECT timestamp FROM local_msg_data_tb WHERE user_id = ? "
                                        "AND chat_search_key = ? AND whole_second = 1 ORDER BY timestamp DESC LIMIT 1"),
                         {userId, chatSearchKey});
    });
}

QFuture<int> LocalMsgDao::keepWholeSecondTimes(const QString &chatSearchKey, qint64 userId, std::optional<qint64> after)
{
    return m_db.run<int>([chatSearchKey, userId, after](SqlConnection &db) {
        // Clears only the mark; the timestamps stay. The bound is exclusive: with after = 5000 a
        // row at 5000 keeps its mark and one at 6000 loses it. Without a bound the smallest qint64
        // is used, because a comparison with NULL would match no row.
        return db.execute(QStringLiteral("UPDATE local_msg_data_tb SET whole_second = 0 WHERE user_id = ? "
                                         "AND chat_search_key = ? AND whole_second = 1 AND timestamp > ?"),
                          {userId, chatSearchKey, after.value_or(std::numeric_limits<qint64>::min())});
    });
}

QFuture<std::optional<LocalMsgDataTbData>> LocalMsgDao::getByMsgId(const QString &msgId)
{
    return m_db.run<std::optional<LocalMsgDataTbData>>([msgId](SqlConnection &db) {
        return selectOneRow<LocalMsgDataTb>(db, QStringLiteral("WHERE msg_id = ?"), {msgId});
    });
}

QFuture<QList<LocalMsgDataTbData>> LocalMsgDao::getList(const QString &chatSearchKey, int offset, qint64 userId)
{
    // Pages by offset, which counts from the newest row at the time of the query. A message saved
    // on top between two calls shifts the later page by one; getListAfter continues from a given
    // row instead.
    return m_db.run<QList<LocalMsgDataTbData>>([chatSearchKey, offset, userId](SqlConnection &db) {
        try {
            return selectRows<LocalMsgDataTb>(db,
                                              QStringLiteral("WHERE user_id = ? AND chat_search_key = ?") +
                                                  kNewestFirst + QStringLiteral(" LIMIT ? OFFSET ?"),
                                              {userId, chatSearchKey, qint64(pageSize), qint64(offset)});
        } catch (const DatabaseError &e) {
            // Logged here and thrown again, so that the future still carries the error.
            log.log(LogLevel::Info, QStringLiteral("getList error"), e.message());
            throw;
        }
    });
}

QFuture<QList<LocalMsgDataTbData>> LocalMsgDao::getListAfter(const QString &chatSearchKey, qint64 userId,
                                                             const QDateTime &timestamp, int cloudOrder,
                                                             const QString &msgId)
{
    return m_db.run<QList<LocalMsgDataTbData>>(
        [chatSearchKey, userId, timestamp, cloudOrder, msgId](SqlConnection &db) {
            try {
                const qint64 at = timestamp.toMSecsSinceEpoch();
                const qint64 order = cloudOrder;
                // The condition mirrors kNewestFirst column by column, and the two must change
                // together or pages would skip or repeat rows. After a last row with time 5000,
                // order 2 and id "m7" come rows with an earlier time, then those at 5000 with an
                // order above 2, or with order 2 and a smaller id such as "m5". The marks are
                // bound by position, hence at and order appear twice.
                return selectRows<LocalMsgDataTb>(
                    db,
                    QStringLiteral("WHERE user_id = ? AND chat_search_key = ? AND (timestamp < ? OR (timestamp = ? "
                                   "AND (cloud_order > ? OR (cloud_order = ? AND msg_id < ?))))") +
                        kNewestFirst + QStringLiteral(" LIMIT ?"),
                    {userId, chatSearchKey, at, at, order, order, msgId, qint64(pageSize)});
            } catch (const DatabaseError &e) {
                log.log(LogLevel::Info, QStringLiteral("getList error"), e.message());
                throw;
            }
        });
}

QFuture<std::optional<QDateTime>> LocalMsgDao::getNewestReceivedTime(const QString &chatSearchKey, qint64 userId,
                                                                     const QString &ownDid)
{
    return m_db.run<std::optional<QDateTime>>([chatSearchKey, userId, ownDid](SqlConnection &db) {
        // The sender test leaves out messages sent by this did, and also rows whose sender is
        // NULL, as NULL <> x is not true in SQL.
        const auto ms = db.scalar(QStringLiteral("SELECT timestamp FROM local_msg_data_tb WHERE user_id = ? "
                                                 "AND chat_search_key = ? AND source_type = 0 "
                                                 "AND sender_device_id <> ? ORDER BY timestamp DESC LIMIT 1"),
                                  {userId, chatSearchKey, ownDid});
        return ms ? std::optional(QDateTime::fromMSecsSinceEpoch(*ms)) : std::nullopt;
    });
}

QFuture<QList<LocalMsgDataTbData>> LocalMsgDao::getAll()
{
    // No filter and no order: rows of all users and conversations are returned.
    return m_db.run<QList<LocalMsgDataTbData>>(
        [](SqlConnection &db) { return selectRows<LocalMsgDataTb>(db, QString()); });
}

QFuture<QList<LocalMsgDataTbData>> LocalMsgDao::getNewestFileMessages(int limit)
{
    return m_db.run<QList<LocalMsgDataTbData>>([limit](SqlConnection &db) {
        // Not limited to one user or conversation. SQLite reads a negative LIMIT as no limit, so
        // such a value returns all matching rows.
        return selectRows<LocalMsgDataTb>(
            db, QStringLiteral("WHERE msg_type <> 0") + kNewestFirst + QStringLiteral(" LIMIT ?"), {qint64(limit)});
    });
}

// The statement names only the message table; LocalFileMsgDao::deleteAllByMsgId is the delete for
// the message's file rows.
QFuture<int> LocalMsgDao::deleteByMsgId(const QString &msgId)
{
    return m_db.run<int>(
        [msgId](SqlConnection &db) { return deleteRows<LocalMsgDataTb>(db, QStringLiteral("msg_id = ?"), {msgId}); });
}

} // namespace kvr
