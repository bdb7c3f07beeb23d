#pragma once

#include "core/state/container.h"
#include "core/state/notifier.h"
#include "core/state/typed_state.h"
#include "database/daos/pan_entity_dao.h"
#include "drive/state/user_pan_state.h"
#include "drive/transfer/pan_file_handler.h"
#include "drive/webdav/dav_entry.h"

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QTimer>

#include <memory>

namespace kvr {

// The account's drives with their connection status and unlocked passwords,
// and the drive transfers: one worker per drive endpoint (server address and
// account), one pending queue pumped every 3 seconds, each of whose transfers
// goes as soon as its own worker is free. A transfer that an earlier run
// left under way (the program ended meanwhile) is shown failed; what a cut
// upload of this device left on a server under its hidden name is deleted
// once that drive answers again. QML: singleton `PanState`, its `state` the
// list of `userPanState`s.
class PanStateNotifier : public KVR_TYPED_NOTIFIER(QList<UserPanState>) {
    Q_OBJECT
    Q_PROPERTY(QList<kvr::UserPanState> state READ state NOTIFY stateChanged)
public:
    ~PanStateNotifier() override;

    // The list side.
    // Starts loading the account's drives from the cloud and returns at once;
    // a refused or failed request leaves the list as it is.
    void fetchPanList();
    void firstInit(const QList<UserPanInfo> &list);
    QFuture<void> refreshState(const QString &key);
    void setPanPass(const QString &key, const QString &password);
    std::optional<QString> getPanPass(const QString &key) const;
    std::optional<UserPanState> getPanSate(const QString &key) const;
    // The name a person knows the drive by; empty for a drive not in the list.
    QString driveName(const QString &key) const;
    // What a listing of the drive met: a server that answered (`answered`)
    // shows the drive online again, one that failed it (by any failure but
    // a missing folder) shows its connection failing. A drive being checked,
    // locked or without an address keeps its status.
    void noteListing(const QString &key, bool answered);
    // A client of the drive (none while it is locked or has no server
    // address); its requests end when the server stands still for
    // transferStallProvider's time.
    std::optional<WebDavClient> getWebDavClient(const QString &key) const;
    // The same with another password (the unlock form's check).
    std::optional<WebDavClient> getWebDavClient(const QString &key, const QString &password) const;
    void addUserPan(const UserPanInfo &info);
    void updateUserPan(const UserPanInfo &info);
    // Removes the drive and the password kept for it on this device.
    void deleteUserPan(const UserPanInfo &info);
    // Empties the list and announces it (cleared).
    void clear();

    // The transfer side. Both do nothing for a drive that is not in the list.
    QFuture<void> addSendEntry(const WebDavClient &client, PanLocalEntity entity);
    QFuture<void> addDownloadEntry(const WebDavClient &client, const DavEntry &entry);
    // Cancels one transfer: a waiting one leaves the queue (its row shows
    // cancelled); the running one is cancelled on its worker.
    void cancelTransfer(qint64 recordId);
    // Whether the transfer of that record is the one its worker runs now.
    bool isRunning(qint64 recordId) const;
    // Whether the transfer of that record waits in the queue for its worker.
    bool isQueued(qint64 recordId) const;
    // The record id of the transfer that the drive's endpoint worker runs now.
    std::optional<qint64> runningTransfer(const QString &key) const;
    int pendingCount() const { return int(m_pending.size()); }
    // The transfers that wait or run now, of every drive.
    int transfersUnderWay() const;

    // Why a transfer the program ended in the middle of failed (its row says so).
    static const QString kInterruptedText;

signals:
    void cleared();
    // A transfer joined or left the queue, or a worker took or ended one.
    void transfersChanged();

protected:
    QList<UserPanState> build() override;

private:
    // A hidden file that a cut upload (the record's id) may have left.
    struct Leftover {
        qint64 id = 0;
        QString path;
    };
    // One drive's leftovers being deleted: those still to try, and those
    // that stay for the next time the drive answers.
    struct LeftoverRound {
        QList<Leftover> todo;
        QList<Leftover> kept;
    };

    QFuture<void> addEntry(const UserPanState &drive, PanLocalEntity entity, bool isUpload);
    // What the last run left: its transfers under way, now failed, and its leftovers.
    void recover();
    // The drive answered: its leftovers are deleted, one after the other.
    void removeLeftovers(const QString &key);
    void removeNextLeftover(const QString &key, WebDavClient client, std::shared_ptr<LeftoverRound> round);
    // What names one download while it is recorded, waits or runs.
    static QString downloadKey(const QString &driveKey, const QString &panPath);
    void downloadEnded(const PanLocalEntity &entity);
    void dispatch(const PanIsolateData &task);
    // A client of the drive a finished transfer went to or came from.
    WebDavClient clientOf(const PanIsolateData &task) const;
    PanFileHandler *getAvailableFileHandler(const QString &workerKey);
    void pump();
    void onAnswer(PanFileHandler *handler, const Resp &resp);
    // The toast of a transfer that did not end well.
    static QString failureText(const PanIsolateData &task, const Resp &resp);
    template <class F>
    void changeEntry(const QString &key, F &&edit);

    std::unique_ptr<PanEntityDao> m_dao;
    QHash<QString, PanFileHandler *> m_handlers;
    QList<PanIsolateData> m_pending;
    // The downloads on their way (downloadKey): a file is downloaded once at a time.
    QSet<QString> m_downloads;
    // By drive key; ended uploads only (one on its way keeps its hidden file).
    QHash<QString, QList<Leftover>> m_leftovers;
    // The drives whose leftovers are being deleted now.
    QSet<QString> m_removing;
    QTimer m_pump;
};

inline const NotifierProvider<PanStateNotifier> panStateProvider{"panStateProvider"};

} // namespace kvr
