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
    if (!companion.msgId)
        throw DatabaseError(QStringLiteral("local_msg_data_tb: msg_id is required"));
    const auto stored = selectOneRow<LocalMsgDataTb>(db, QStringLiteral("WHERE msg_id = ?"), {*companion.msgId});
    if (!stored)
        return insertRow<LocalMsgDataTb>(db, companion);
    if (!companion.status)
        throw DatabaseError(QStringLiteral("local_msg_data_tb: status is required to update a message"));
    // The status, with the reason of a failure when one is given.
    LocalMsgDataTbCompanion statusOnly;
    statusOnly.status = companion.status;
    statusOnly.failReason = companion.failReason;
    return updateRows<LocalMsgDataTb>(db, statusOnly, QStringLiteral("msg_id = ?"), {*companion.msgId});
}

LocalMsgDataTbCompanion cloudRow(qint64 userId, const CloudMsgData &msg, int status, const QString &failReason)
{
    auto companion =
        LocalMsgDataTbCompanion::insert(msg.msgId, msg.msgType, msg.msgData, msg.timestamp, userId, status);
    companion.sourceType = msg.sourceType;
    companion.senderDeviceId = msg.senderDeviceId;
    companion.receiverDeviceId = msg.receiverDeviceId;
    companion.chatSearchKey = msg.chatSearchKey;
    companion.failReason = keptFailReason(status, failReason);
    return companion;
}

// A conversation newest first; messages of one millisecond by message id,
// the same on every device.
const QString kNewestFirst = QStringLiteral(" ORDER BY timestamp DESC, msg_id DESC");

} // namespace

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

QFuture<qint64> LocalMsgDao::saveCloudMsg(qint64 userId, const CloudMsgData &msg, int status, const QString &failReason)
{
    return saveLocalMsg(cloudRow(userId, msg, status, failReason));
}

QFuture<void> LocalMsgDao::saveCloudMsgs(qint64 userId, const QList<CloudMsgData> &msgs, int status)
{
    return m_db.run<void>([userId, msgs, status](SqlConnection &db) {
        db.transaction([&] {
            for (const CloudMsgData &msg : msgs)
                upsert(db, cloudRow(userId, msg, status, QString()));
        });
    });
}

QFuture<QHash<QString, std::optional<qint64>>> LocalMsgDao::getStoredTimes(const QStringList &msgIds)
{
    using Times = QHash<QString, std::optional<qint64>>;
    return m_db.run<Times>([msgIds](SqlConnection &db) {
        Times found;
        for (qsizetype from = 0; from < msgIds.size(); from += idChunk) {
            const QStringList chunk = msgIds.mid(from, idChunk);
            QList<SqlValue> params;
            for (const QString &id : chunk)
                params.append(id);
            QStringList marks;
            marks.fill(QStringLiteral("?"), chunk.size());
            const QString sql =
                QStringLiteral("SELECT msg_id, timestamp, whole_second FROM local_msg_data_tb WHERE msg_id IN (%1)")
                    .arg(marks.join(QLatin1Char(',')));
            const auto rows = db.select<std::pair<QString, std::optional<qint64>>>(sql, params, [](SqlStatement &st) {
                return std::pair(st.text(0), st.int64(2) != 0 ? std::nullopt : std::optional(st.int64(1)));
            });
            for (const auto &[id, time] : rows)
                found.insert(id, time);
        }
        return found;
    });
}

namespace {

int setTime(SqlConnection &db, const QString &msgId, const QDateTime &timestamp)
{
    LocalMsgDataTbCompanion timeOnly;
    timeOnly.timestamp = timestamp;
    timeOnly.wholeSecond = false;
    return updateRows<LocalMsgDataTb>(db, timeOnly, QStringLiteral("msg_id = ?"), {msgId});
}

} // namespace

QFuture<int> LocalMsgDao::setTimestamp(const QString &msgId, const QDateTime &timestamp)
{
    return m_db.run<int>([msgId, timestamp](SqlConnection &db) { return setTime(db, msgId, timestamp); });
}

QFuture<void> LocalMsgDao::setTimestamps(const QHash<QString, QDateTime> &times)
{
    return m_db.run<void>([times](SqlConnection &db) {
        db.transaction([&] {
            for (auto it = times.cbegin(); it != times.cend(); ++it)
                setTime(db, it.key(), it.value());
        });
    });
}

QFuture<std::optional<qint64>> LocalMsgDao::getNewestWholeSecondTime(const QString &chatSearchKey, qint64 userId)
{
    return m_db.run<std::optional<qint64>>([chatSearchKey, userId](SqlConnection &db) {
        return db.scalar(QStringLiteral("SELECT timestamp FROM local_msg_data_tb WHERE user_id = ? "
                                        "AND chat_search_key = ? AND whole_second = 1 ORDER BY timestamp DESC LIMIT 1"),
                         {userId, chatSearchKey});
    });
}

QFuture<int> LocalMsgDao::keepWholeSecondTimes(const QString &chatSearchKey, qint64 userId, std::optional<qint64> after)
{
    return m_db.run<int>([chatSearchKey, userId, after](SqlConnection &db) {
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
    return m_db.run<QList<LocalMsgDataTbData>>([chatSearchKey, offset, userId](SqlConnection &db) {
        try {
            return selectRows<LocalMsgDataTb>(db,
                                              QStringLiteral("WHERE user_id = ? AND chat_search_key = ?") +
                                                  kNewestFirst + QStringLiteral(" LIMIT ? OFFSET ?"),
                                              {userId, chatSearchKey, qint64(pageSize), qint64(offset)});
        } catch (const DatabaseError &e) {
            log.log(LogLevel::Info, QStringLiteral("getList error"), e.message());
            throw;
        }
    });
}

QFuture<QList<LocalMsgDataTbData>> LocalMsgDao::getListAfter(const QString &chatSearchKey, qint64 userId,
                                                             const QDateTime &timestamp, const QString &msgId)
{
    return m_db.run<QList<LocalMsgDataTbData>>([chatSearchKey, userId, timestamp, msgId](SqlConnection &db) {
        try {
            const qint64 at = timestamp.toMSecsSinceEpoch();
            return selectRows<LocalMsgDataTb>(
                db,
                QStringLiteral("WHERE user_id = ? AND chat_search_key = ? AND (timestamp < ? OR (timestamp = ? "
                               "AND msg_id < ?))") +
                    kNewestFirst + QStringLiteral(" LIMIT ?"),
                {userId, chatSearchKey, at, at, msgId, qint64(pageSize)});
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
        const auto ms = db.scalar(QStringLiteral("SELECT timestamp FROM local_msg_data_tb WHERE user_id = ? "
                                                 "AND chat_search_key = ? AND source_type = 0 "
                                                 "AND sender_device_id <> ? ORDER BY timestamp DESC LIMIT 1"),
                                  {userId, chatSearchKey, ownDid});
        return ms ? std::optional(QDateTime::fromMSecsSinceEpoch(*ms)) : std::nullopt;
    });
}

QFuture<QList<LocalMsgDataTbData>> LocalMsgDao::getAll()
{
    return m_db.run<QList<LocalMsgDataTbData>>(
        [](SqlConnection &db) { return selectRows<LocalMsgDataTb>(db, QString()); });
}

QFuture<QList<LocalMsgDataTbData>> LocalMsgDao::getNewestFileMessages(int limit)
{
    return m_db.run<QList<LocalMsgDataTbData>>([limit](SqlConnection &db) {
        return selectRows<LocalMsgDataTb>(
            db, QStringLiteral("WHERE msg_type <> 0") + kNewestFirst + QStringLiteral(" LIMIT ?"), {qint64(limit)});
    });
}

QFuture<int> LocalMsgDao::deleteByMsgId(const QString &msgId)
{
    return m_db.run<int>(
        [msgId](SqlConnection &db) { return deleteRows<LocalMsgDataTb>(db, QStringLiteral("msg_id = ?"), {msgId}); });
}

} // namespace kvr
