#pragma once

#include "model/cloud/cloud_msg_data.h"

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QStringList>

namespace kvr {

// The conversation store as the history synchronisation sees it: which
// messages it holds and at what time, taking in the new ones of a page and
// the cloud's times of those it holds, and reloading a conversation's
// newest page.
class CloudMsgStore {
public:
    virtual ~CloudMsgStore() = default;
    // The stored time (ms since the epoch) of each of `msgIds` that is
    // stored (any conversation, any user); none where this device does not
    // know its millisecond (kept by an older build).
    virtual QFuture<QHash<QString, std::optional<qint64>>> storedTimes(const QStringList &msgIds) = 0;
    // Stored messages take the times the cloud lists them with.
    virtual QFuture<void> retimeMsgs(const QList<CloudMsgData> &messages) = 0;
    // Takes in the new messages of one page, in their order; answers how
    // many were stored.
    virtual QFuture<int> handleReceiveMsgs(const QList<CloudMsgData> &messages, bool autoDownload, bool atFront,
                                           qint64 userId) = 0;
    // Answers the number of rows read.
    virtual QFuture<int> loadLocalMsgList(const QString &chatSearchKey, bool reset, qint64 userId) = 0;
};

} // namespace kvr
