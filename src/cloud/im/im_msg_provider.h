#pragma once

#include "cloud/api/kvr_api.h"
#include "cloud/api/resp.h"
#include "cloud/im/cloud_msg_store.h"
#include "core/state/container.h"
#include "database/daos/local_file_msg_dao.h"
#include "database/daos/local_msg_dao.h"

#include <QHash>
#include <QMap>
#include <QPromise>

#include <functional>

#include <memory>
#include <optional>

namespace kvr {

// The rows of the file-helper conversations held in memory, by conversation key.
using CloudConversations = QMap<QString, QList<LocalMsgDataTbCompanion>>;

// The cloud conversations of the account's own devices. Each conversation's
// rows are held newest first (comesBefore: the order of the database), a
// page (10) at a time as they are loaded from the database or synchronised
// from the cloud; every change publishes the whole map. Rows are keyed by
// message id: saving a held message again changes its status in place.
class ImMsgProvider : public Notifier<CloudConversations>, public CloudMsgStore {
    Q_OBJECT
public:
    // The held rows of one conversation (empty when none were loaded).
    QList<LocalMsgDataTbCompanion> getMsgList(const QString &chatSearchKey) const;
    std::optional<LocalMsgDataTbCompanion> getMsg(const QString &chatSearchKey, const QString &msgId) const;

    QFuture<bool> pureExistMsg(const QString &msgId);
    QFuture<QHash<QString, StoredMsgPlace>> storedPlaces(const QStringList &msgIds) override;
    // Held rows move to their new times and places (one that would fall
    // below the held page leaves it: the next page brings it in its place).
    QFuture<void> replaceMsgs(const QList<ListedMsg> &messages) override;
    // Holds the message (a new one in its place by time, unless it is older
    // than every held row of a conversation that holds some: then the next
    // page brings it; a held one takes `status`) and writes it: inserted, or
    // only its status changed when the database has it. A failed status
    // (-1) keeps `failReason`, why it failed as a person reads it; any
    // other clears it. `atFront` is the caller's hint and changes no order.
    QFuture<void> saveMsg(qint64 userId, const CloudMsgData &message, bool atFront, int status,
                          const QString &failReason = QString());
    // A message sent again goes at the time it goes: its row takes the
    // message's time, and its place by it.
    QFuture<void> retimeMsg(qint64 userId, const CloudMsgData &message);
    // Reads the page after the oldest held row (or, with reset, the newest
    // page again) of a conversation of `userId` and loads the rows of its
    // files.
    QFuture<int> loadLocalMsgList(const QString &chatSearchKey, bool reset, qint64 userId) override;
    QFuture<void> handleReceiveMsg(const CloudMsgData &message, bool autoDownload, bool atFront, qint64 userId);
    // As handleReceiveMsg for each message in order, each in its place as
    // listed; the texts are written together in one transaction.
    QFuture<int> handleReceiveMsgs(const QList<ListedMsg> &messages, bool autoDownload, bool atFront,
                                   qint64 userId) override;

    // Shows the newest stored page and reads the cloud's history from where
    // the last complete sync of the conversation read it up to (its sync
    // mark, less kSyncOverlapMs), page by page down to there, messages it
    // stored before included; the first sync reads the newest page. A page
    // whose messages all share one millisecond is asked again as large as
    // the cloud takes (KvrApi::kMsgPageSizeMax); where even that cannot get
    // past it (a block: the cloud lists no more of one millisecond), the
    // sync goes on below it from its millisecond, and the page below tells
    // how many of the block the cloud could not list (hiddenBlocks). Each
    // page is asked once. Then rows kept to the second by an older build
    // take the cloud's times, page by page down to the oldest of them.
    // After the sync of the conversation that runs, if one does.
    QFuture<Resp> refreshCloudMsgList(const QString &chatSearchKey, bool autoDownload = true);
    // As refreshCloudMsgList, for a view of the conversation that opens: a
    // sync of it already under way or waiting (the session's, as it
    // begins) is the one it shows.
    QFuture<Resp> refreshOnOpen(const QString &chatSearchKey);
    // How far before its sync mark a sync asks again: a message stamped
    // earlier may reach the cloud after one stamped later.
    static constexpr qint64 kSyncOverlapMs = 30000;
    // The next older page: from the database, else from the cloud (from
    // just after the oldest held row's time, so that its millisecond is
    // listed again, or from a block's own millisecond, below it), unless
    // the cloud is known to hold nothing older (historyEnded); after the
    // syncs and pages of the conversation asked for before.
    QFuture<Resp> loadMoreCloudMsgList(const QString &chatSearchKey);
    // As loadMoreCloudMsgList; answers how many rows the conversation's held
    // list grew by (0: its history has ended here and in the cloud), -1
    // when the page failed.
    QFuture<int> loadOlderPage(const QString &chatSearchKey);
    // The cloud was seen to hold nothing older than what is stored here (a
    // first sync or an older page that listed less than a page). Forgotten
    // when something new may reach further back: a sync of the conversation,
    // a message new to it; and with the account.
    bool historyEnded(const QString &chatSearchKey) const { return m_historyEnded.contains(chatSearchKey); }
    // The blocks of the conversation that hide messages: each millisecond
    // (ms since the epoch) of which the cloud holds more messages than it
    // lists, with how many it does not list (-1: the cloud did not say how
    // many it holds, so there may be more). Kept with the account.
    QMap<qint64, qint64> hiddenBlocks(const QString &chatSearchKey);

    // The one-line preview of a conversation: the newest held text, or
    // "上传n个文件" / "下载n个文件"; none without rows.
    std::optional<QString> getFirstMsgInfo(const QString &chatSearchKey) const;

    // Forgets every held conversation (the signed-in account's, at sign-out);
    // the rows stay in the database. Pages still being read are dropped.
    void forgetAll();

    // Deletes a message and its file rows (in the cloud first when `remote`);
    // the files on disk stay. Answers whether it was deleted; toasts the outcome.
    QFuture<bool> deleteMsg(bool remote, const QString &msgId);

signals:
    // The conversation's held rows went back to its newest page (a sync
    // began), or every conversation's were forgotten (an empty key).
    void conversationReset(const QString &chatSearchKey);
    // hiddenBlocks of the conversation changed.
    void hiddenBlocksChanged(const QString &chatSearchKey);

protected:
    CloudConversations build() override { return {}; }

private:
    // A sync or a page of a conversation, run in its turn.
    struct Turn {
        std::function<QFuture<Resp>()> run;
        bool sync = false;
        bool autoDownload = true;
        std::shared_ptr<QPromise<Resp>> promise;
    };

    struct SyncRun;
    // A page of one millisecond as large as the cloud lists: how many the
    // cloud holds from that millisecond down, and how many of it it listed.
    struct BlockProbe {
        qint64 at = 0;
        std::optional<qint64> total;
        int listed = 0;
    };
    struct NextPage {
        qint64 from = 0;
        int size = KvrApi::kMsgPageSize;
    };

    QFuture<Resp> takeTurn(const QString &chatSearchKey, Turn turn);
    QFuture<Resp> pageOlder(const QString &chatSearchKey, std::shared_ptr<int> added);
    void runTurn(const QString &chatSearchKey);
    QFuture<Resp> syncConversation(const QString &chatSearchKey, bool autoDownload);
    // The stored sync mark, else the time of the newest message another
    // device sent that is stored here; none without either.
    QFuture<std::optional<qint64>> syncMark(const QString &chatSearchKey, qint64 userId);
    QFuture<Resp> syncPages(const std::shared_ptr<SyncRun> &run, const KvrApi::MsgPage &page);
    // The older page that goes on from `page` (none when it is not full):
    // from just after its oldest message, as large as the cloud takes when
    // all of it is of one millisecond, from that millisecond where even
    // that page is (then `probe` holds it) or the conversation's known
    // blocks hold it.
    std::optional<NextPage> pastPage(const QString &chatSearchKey, const KvrApi::MsgPage &page,
                                     std::optional<BlockProbe> &probe);
    // After a sync: the rows of the conversation kept to the second take the
    // cloud's times, from the newest of them down; answers `answer`.
    QFuture<Resp> retimeWholeSeconds(const std::shared_ptr<SyncRun> &run, const Resp &answer);
    // Every block the conversation is known to hold (how many each hides,
    // 0 for none), as kept for the signed-in account.
    QMap<qint64, qint64> &blocksOf(const QString &chatSearchKey);
    // The page asked from a block's millisecond tells how many of it the
    // cloud holds: noted (with the account), logged where some are hidden.
    void settleBlock(const QString &chatSearchKey, const BlockProbe &probe, const KvrApi::MsgPage &below);
    // Holds and writes the message in its place among those of its
    // millisecond.
    QFuture<void> storeMsg(qint64 userId, const ListedMsg &listed, int status, const QString &failReason = QString());
    QFuture<void> receiveMsg(const ListedMsg &listed, bool autoDownload, bool atFront, qint64 userId);
    // The in-memory half of storeMsg; only for the signed-in account.
    void holdMsg(qint64 userId, const ListedMsg &listed, int status, const QString &failReason);
    // The next stored page, else (unless it has ended) the cloud's page
    // older than `before`.
    QFuture<Resp> loadOlder(const QString &chatSearchKey, std::optional<qint64> before);
    // One older page of the cloud, and at once the pages that get past a
    // page of one millisecond; answers how many were stored in all.
    QFuture<Resp> pageFrom(const QString &chatSearchKey, std::optional<qint64> from, int pageSize,
                           std::optional<BlockProbe> probe, int storedBefore);
    LocalMsgDao &msgDao();
    LocalFileMsgDao &fileDao();

    std::unique_ptr<LocalMsgDao> m_msgDao;
    std::unique_ptr<LocalFileMsgDao> m_fileDao;
    // Grows with each forgetAll: a page read before it is not held.
    quint64 m_generation = 0;
    QSet<QString> m_historyEnded;
    QHash<QString, QMap<qint64, qint64>> m_blocks;
    // Conversations whose stored rows took new times outside the held page.
    QSet<QString> m_retimedUnheld;
    // The syncs and pages of each conversation: the first runs, the others wait.
    QHash<QString, QList<Turn>> m_turns;
};

inline const NotifierProvider<ImMsgProvider> imMsgProvider{"imMsgProvider"};

// The row of a message: every column but the id.
LocalMsgDataTbCompanion toLocalMsg(const CloudMsgData &message, qint64 userId, int status,
                                   const QString &failReason = QString(), int cloudOrder = 0);
// Whether row `a` comes before row `b` in a conversation: the newer first
// (to the millisecond), then the one the cloud lists first, then the
// greater message id, as the database orders them; so every device shows
// one conversation in one order.
bool comesBefore(const LocalMsgDataTbCompanion &a, const LocalMsgDataTbCompanion &b);

} // namespace kvr
