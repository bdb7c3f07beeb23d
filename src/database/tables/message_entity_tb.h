#pragma once

#include "database/sql/table_def.h"
#include "model/record/record.h"

namespace kvr {

// One row of the local-network history: a direct text ("txt"), a file sent
// ("fileSend") or a file received ("fileReceive").
struct MessageEntityTbData {
    qint64 entityId = 0;
    QString msgEntityType;
    QString id; // the message or file id
    QString fileName;
    QString fileType;
    QString mediaId;
    QString path;
    bool savedToGallery = false;
    qint64 fileSize = 0;
    QString data;
    int status = 0;
    int messageType = 0;
    bool base64Encoded = false;
    QString senderAlias;
    QString senderDeviceId;
    QString receiverAlias;
    QString receiverDeviceId;
    QDateTime timestamp;
    // A text or file exchanged with a side that could not be proven to be
    // the device it names: where a received one came from, where one this
    // device sent went. Empty for every other row.
    QString unprovenFrom;
    std::optional<QString> failReason; // why a text of this device failed to go, as a person reads it
    // A received text stored as a stranger's (its sender, proven, was a
    // device this one knew nothing of): only such texts, and those of
    // unproven senders, count against what strangers may keep. A text a
    // known device sent stays its own, whatever becomes of the device.
    bool fromStranger = false;

    bool operator==(const MessageEntityTbData &) const = default;
};
KVR_RECORD(MessageEntityTbData,
           (entityId, msgEntityType, id, fileName, fileType, mediaId, path, savedToGallery, fileSize, data, status,
            messageType, base64Encoded, senderAlias, senderDeviceId, receiverAlias, receiverDeviceId, timestamp,
            unprovenFrom, failReason, fromStranger))

// The values to write to message_entity_tb; failReason may be present and
// empty (written as NULL).
struct MessageEntityTbCompanion {
    std::optional<qint64> entityId;
    std::optional<QString> msgEntityType;
    std::optional<QString> id;
    std::optional<QString> fileName;
    std::optional<QString> fileType;
    std::optional<QString> mediaId;
    std::optional<QString> path;
    std::optional<bool> savedToGallery;
    std::optional<qint64> fileSize;
    std::optional<QString> data;
    std::optional<int> status;
    std::optional<int> messageType;
    std::optional<bool> base64Encoded;
    std::optional<QString> senderAlias;
    std::optional<QString> senderDeviceId;
    std::optional<QString> receiverAlias;
    std::optional<QString> receiverDeviceId;
    std::optional<QDateTime> timestamp;
    std::optional<QString> unprovenFrom;
    std::optional<std::optional<QString>> failReason;
    std::optional<bool> fromStranger;

    bool operator==(const MessageEntityTbCompanion &) const = default;
};
KVR_RECORD(MessageEntityTbCompanion,
           (entityId, msgEntityType, id, fileName, fileType, mediaId, path, savedToGallery, fileSize, data, status,
            messageType, base64Encoded, senderAlias, senderDeviceId, receiverAlias, receiverDeviceId, timestamp,
            unprovenFrom, failReason, fromStranger))

// message_entity_tb: the local-network history.
struct MessageEntityTb {
    using Row = MessageEntityTbData;
    using Companion = MessageEntityTbCompanion;
    static const TableDef &def();
};

} // namespace kvr
