#pragma once

#include "database/daos/local_msg_dao.h"
#include "model/cloud/cloud_msg_data.h"

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QStringList>

namespace kvr {

// The conversation store as the history synchronisation sees it: which
// messages it holds and where they stand, taking in the new ones of a page
// and the cloud's times and order of those it holds, and reloading a
// conversation's newest page.
class CloudMsgStore {
public:
    virtual ~CloudMsgStore() = default;
    // Where each of `msgIds` that is stored (any conversation, any user)
    // stands: its time, none where this device does not know its
    // millisecond (kept by an older build), and its place in it.
    virtual QFuture<QHash<QString, StoredMsgPlace>> storedPlaces(const QStringList &msgIds) = 0;
    // Stored messages take the times and the places the cloud lists them with.
    virtual QFuture<void> replaceMsgs(const QList<ListedMsg> &messages) = 0;
    // Takes in the new messages of one page, in their order; answers how
    // many were stored.
    virtual QFuture<int> handleReceiveMsgs(const QList<ListedMsg> &messages, bool autoDownload, bool atFront,
                                           qint64 userId) = 0;
    // Answers the number of rows read.
    virtual QFuture<int> loadLocalMsgList(const QString &chatSearchKey, bool reset, qint64 userId) = 0;
};

} // namespace kvr
