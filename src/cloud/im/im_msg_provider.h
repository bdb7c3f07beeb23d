#pragma once

#include "cloud/api/resp.h"
#include "cloud/im/cloud_msg_store.h"
#include "core/state/container.h"
#include "database/daos/local_file_msg_dao.h"
#include "database/daos/local_msg_dao.h"

#include <QHash>
#include <QMap>
#include <QPromise>

#include <memory>
#include <optional>

namespace kvr {

// The rows of the file-helper conversations held in memory, by conversation key.
using CloudConversations = QMap<QString, QList<LocalMsgDataTbCompanion>>;

// The cloud conversations of the account's own devices. Each conversation's
// rows are held newest first, a page (10) at a time as they are loaded from
// the database or synchronised from the cloud; every change publishes the
// whole map. Rows are keyed by message id: saving a held message again
// moves it to the front with its new status.
class ImMsgProvider : public Notifier<CloudConversations>, public CloudMsgStore {
    Q_OBJECT
public:
    // The held rows of one conversation (empty when none were loaded).
    QList<LocalMsgDataTbCompanion> getMsgList(const QString &chatSearchKey) const;
    std::optional<LocalMsgDataTbCompanion> getMsg(const QString &chatSearchKey, const QString &msgId) const;

    QFuture<bool> pureExistMsg(const QString &msgId);
    QFuture<QSet<QString>> existingMsgIds(const QStringList &msgIds) override;
    // Holds the message (new at the front or the back as asked; a held one
    // moves to the front with `status`) and writes it: inserted, or only its
    // status changed when the database has it.
    QFuture<void> saveMsg(qint64 userId, const CloudMsgData &message, bool atFront, int status);
    // Why the sending of a message failed, as a person reads it: noted just
    // before its failed status is saved, kept for this run (the table keeps
    // the status only) until it is saved with another status.
    void noteFailure(const QString &msgId, const QString &reason) { m_failureReasons.insert(msgId, reason); }
    QString failureReason(const QString &msgId) const { return m_failureReasons.value(msgId); }
    // Reads the next page (or, with reset, the newest page again) of a
    // conversation of `userId` and loads the rows of its files.
    QFuture<int> loadLocalMsgList(const QString &chatSearchKey, bool reset, qint64 userId) override;
    QFuture<void> handleReceiveMsg(const CloudMsgData &message, bool autoDownload, bool atFront, qint64 userId);
    // As handleReceiveMsg for each message in order; the texts are written
    // together in one transaction.
    QFuture<int> handleReceiveMsgs(const QList<CloudMsgData> &messages, bool autoDownload, bool atFront,
                                   qint64 userId) override;

    // Asks the cloud for what is newer than the newest held row (after the
    // sync of the conversation that runs, if one does).
    QFuture<Resp> refreshCloudMsgList(const QString &chatSearchKey, bool autoDownload = true);
    // The next older page: from the database, else from the cloud.
    QFuture<Resp> loadMoreCloudMsgList(const QString &chatSearchKey);

    // The one-line preview of a conversation: the newest held text, or
    // "上传n个文件" / "下载n个文件"; none without rows.
    std::optional<QString> getFirstMsgInfo(const QString &chatSearchKey) const;

    // Forgets every held conversation (the signed-in account's, at sign-out);
    // the rows stay in the database. Pages still being read are dropped.
    void forgetAll();

    // Deletes a message and its file rows (in the cloud first when `remote`);
    // the files on disk stay. Answers whether it was deleted; toasts the outcome.
    QFuture<bool> deleteMsg(bool remote, const QString &msgId);

protected:
    CloudConversations build() override { return {}; }

private:
    struct PendingSync {
        bool autoDownload = true;
        std::shared_ptr<QPromise<Resp>> promise;
    };

    void runSync(const QString &chatSearchKey);
    // The in-memory half of saveMsg; only for the signed-in account.
    void holdMsg(qint64 userId, const CloudMsgData &message, bool atFront, int status);
    QFuture<Resp> loadMsgList(const QString &chatSearchKey, std::optional<qint64> syncTimestamp, bool loadNewest,
                              bool autoDownload);
    LocalMsgDao &msgDao();
    LocalFileMsgDao &fileDao();

    std::unique_ptr<LocalMsgDao> m_msgDao;
    std::unique_ptr<LocalFileMsgDao> m_fileDao;
    // Grows with each forgetAll: a page read before it is not held.
    quint64 m_generation = 0;
    // The syncs of each conversation: the first runs, the others wait.
    QHash<QString, QList<PendingSync>> m_syncs;
    QHash<QString, QString> m_failureReasons;
};

inline const NotifierProvider<ImMsgProvider> imMsgProvider{"imMsgProvider"};

// The row of a message: every column but the id.
LocalMsgDataTbCompanion toLocalMsg(const CloudMsgData &message, qint64 userId, int status);

} // namespace kvr
