#pragma once

#include "model/cloud/cloud_msg_data.h"

#include <QFuture>
#include <QSet>
#include <QStringList>

namespace kvr {

// The conversation store as the history synchronisation sees it: which
// messages it holds, taking in the new ones of a page, and reloading a conversation's
// newest page.
class CloudMsgStore {
public:
    virtual ~CloudMsgStore() = default;
    // The ids among `msgIds` that are stored (any conversation, any user).
    virtual QFuture<QSet<QString>> existingMsgIds(const QStringList &msgIds) = 0;
    // Takes in the new messages of one page, in their order; answers how
    // many were stored.
    virtual QFuture<int> handleReceiveMsgs(const QList<CloudMsgData> &messages, bool autoDownload, bool atFront,
                                           qint64 userId) = 0;
    // Answers the number of rows read.
    virtual QFuture<int> loadLocalMsgList(const QString &chatSearchKey, bool reset, qint64 userId) = 0;
};

} // namespace kvr
