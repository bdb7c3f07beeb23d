#pragma once

#include "model/record/record.h"

namespace kvr {

// One cloud message of a file-helper conversation.
struct CloudMsgData {
    QString msgId;
    int msgType = 0;    // 0 text message, 1 file message
    int sourceType = 0; // 1 for copies of local-network transfers
    QString msgData;    // the text, or the JSON text of the file list
    QDateTime timestamp;
    QString senderDeviceId;
    QString receiverDeviceId; // "all" in the all-devices conversation
    QString chatSearchKey;    // the conversation key

    bool operator==(const CloudMsgData &) const = default;
};
KVR_RECORD(CloudMsgData,
           (msgId, msgType, sourceType, msgData, timestamp, senderDeviceId, receiverDeviceId, chatSearchKey))

// A message as a history page lists it, with its place among the page's
// messages of its millisecond (0: listed first). That is the cloud's order
// within a millisecond, which every device shows; it goes on no wire.
struct ListedMsg {
    CloudMsgData message;
    int order = 0;
};

// The JSON form the cloud and the pushes use: the time as whole milliseconds
// since the epoch. Reading requires "msgId", "msgType", "msgData",
// "timestamp", "senderDeviceId" and "receiverDeviceId"; a missing or null
// "sourceType" is 0 and a missing or null "chatSearchKey" is "all".
QList<QPair<QString, QJsonValue>> cloudMsgJsonMembers(const CloudMsgData &msg);
template <>
QJsonObject toJson<CloudMsgData>(const CloudMsgData &msg);
// The text of toJsonText: the keys in the order above.
void appendJsonText(QByteArray &out, const CloudMsgData &msg);
template <>
CloudMsgData fromJson<CloudMsgData>(const QJsonObject &object);

} // namespace kvr
