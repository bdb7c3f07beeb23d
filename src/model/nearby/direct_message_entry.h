#pragma once

#include "model/record/record.h"
#include "model/nearby/false_by_default.h"

namespace kvr {

// One text or clipboard message between this device and one peer; also the
// body of the direct-message and sync-clipboard requests.
struct DirectMessageEntry {
    QString id;          // random UUID made by the sender
    int messageType = 1; // 1 text message, 2 clipboard contents
    QString data;        // the text, or its Base64 form when base64Encoded
    QString senderAlias;
    QString senderDeviceId;
    QString receiverAlias;
    QString receiverDeviceId;
    int status = 0;      // 0 sending, 1 sent, -1 failed
    QDateTime timestamp; // local time
    FalseByDefault base64Encoded;

    bool operator==(const DirectMessageEntry &) const = default;
};
KVR_RECORD(DirectMessageEntry,
           (id, messageType, data, senderAlias, senderDeviceId, receiverAlias, receiverDeviceId, status, timestamp,
            base64Encoded))

} // namespace kvr
