#pragma once

#include "database/sql/table_def.h"
#include "model/record/record.h"

namespace kvr {

// One message of a cloud file-helper conversation.
struct LocalMsgDataTbData {
    qint64 id = 0;
    QString msgId;
    int msgType = 0; // 0 text message, 1 file message
    int sourceType = 0;
    QString msgData;
    QString senderDeviceId;
    QString receiverDeviceId;
    QString chatSearchKey;
    QDateTime timestamp; // to the millisecond
    qint64 userId = 0;
    int status = 0;                    // 0 sending, 1 sent, -1 failed
    std::optional<QString> failReason; // why a failed send failed, as a person reads it
    // The time came from an older build, which kept whole seconds: the
    // cloud's millisecond is not known yet.
    bool wholeSecond = false;
    // Its place among the messages of its millisecond as the cloud lists
    // them (0: listed first); 0 for one the cloud has not listed.
    int cloudOrder = 0;

    bool operator==(const LocalMsgDataTbData &) const = default;
};
KVR_RECORD(LocalMsgDataTbData,
           (id, msgId, msgType, sourceType, msgData, senderDeviceId, receiverDeviceId, chatSearchKey, timestamp, userId,
            status, failReason, wholeSecond, cloudOrder))

// The values to write to local_msg_data_tb; an absent value is not written.
// failReason may be present and empty (written as NULL).
struct LocalMsgDataTbCompanion {
    std::optional<qint64> id;
    std::optional<QString> msgId;
    std::optional<int> msgType;
    std::optional<int> sourceType;
    std::optional<QString> msgData;
    std::optional<QString> senderDeviceId;
    std::optional<QString> receiverDeviceId;
    std::optional<QString> chatSearchKey;
    std::optional<QDateTime> timestamp;
    std::optional<qint64> userId;
    std::optional<int> status;
    std::optional<std::optional<QString>> failReason;
    std::optional<bool> wholeSecond;
    std::optional<int> cloudOrder;

    // The required values of a new row; the others stay absent.
    static LocalMsgDataTbCompanion insert(const QString &msgId, int msgType, const QString &msgData,
                                          const QDateTime &timestamp, qint64 userId, int status)
    {
        LocalMsgDataTbCompanion c;
        c.msgId = msgId;
        c.msgType = msgType;
        c.msgData = msgData;
        c.timestamp = timestamp;
        c.userId = userId;
        c.status = status;
        return c;
    }

    bool operator==(const LocalMsgDataTbCompanion &) const = default;
};
KVR_RECORD(LocalMsgDataTbCompanion,
           (id, msgId, msgType, sourceType, msgData, senderDeviceId, receiverDeviceId, chatSearchKey, timestamp, userId,
            status, failReason, wholeSecond, cloudOrder))

// local_msg_data_tb: the messages of the cloud file-helper conversations.
struct LocalMsgDataTb {
    using Row = LocalMsgDataTbData;
    using Companion = LocalMsgDataTbCompanion;
    static const TableDef &def();
};

} // namespace kvr
