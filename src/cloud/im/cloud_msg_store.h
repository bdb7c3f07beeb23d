#pragma once

#include "cloud/model/cloud_msg_data.h"

#include <QFuture>

namespace kvr {

// The conversation store as the history synchronisation sees it: which
// messages it holds, taking in a new one, and reloading a conversation's
// newest page.
class CloudMsgStore {
public:
    virtual ~CloudMsgStore() = default;
    // Whether a message with this id is stored (any conversation, any user).
    virtual QFuture<bool> pureExistMsg(const QString &msgId) = 0;
    virtual QFuture<void> handleReceiveMsg(const CloudMsgData &message, bool autoDownload, bool atFront,
                                           qint64 userId) = 0;
    // Answers the number of rows read.
    virtual QFuture<int> loadLocalMsgList(const QString &chatSearchKey, bool reset, qint64 userId) = 0;
};

} // namespace kvr
