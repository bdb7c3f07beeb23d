#pragma once

#include "core/state/container.h"
#include "model/nearby/send_history_entry.h"
#include "nearby/send/send_session_state.h"
#include "nearby/transfer/cross_file.h"

#include <QFuture>
#include <QVariant>

#include <functional>
#include <memory>

namespace kvr {

// A started send session: its local id at once, and a future that completes
// when the session has ended, failed or stopped. The future never fails; the
// outcome is the session's status (or its absence once closed).
struct SendStart {
    QString sessionId;
    QFuture<void> done;
};

// The outgoing transfers of this device: offers files to a peer, uploads the
// accepted ones one at a time, records them in the send history and ends the
// session. Several sessions may run side by side; the state lists them in
// the order they were started.
class SendNotifier : public Notifier<QList<SendSessionState>> {
    Q_OBJECT
public:
    SendNotifier();
    ~SendNotifier() override;

    // Offers the files to the target and, once accepted, uploads them. A
    // background session requests no pages.
    SendStart startSession(const Device &target, const QList<CrossFile> &files, bool background = false);
    // Aborts the request in flight, removes the session and tells the
    // receiver; completes once the receiver was told (or that failed). An
    // unknown id does nothing and sends nothing.
    QFuture<void> cancelSession(const QString &sessionId);
    // The receiver cancelled: the upload in flight is aborted and no further
    // file is sent; the session stays until it is closed.
    void cancelSessionByReceiver(const QString &sessionId);
    // Removes the session and its progress; a session that had finished
    // empties the outbox. An unknown id does nothing.
    Q_INVOKABLE void closeSession(const QString &sessionId);
    Q_INVOKABLE void setBackground(const QString &sessionId, bool background);

    std::optional<SendSessionState> session(const QString &sessionId) const;
    // The first session whose receiver gave it this session id.
    std::optional<SendSessionState> sessionByRemoteId(const QString &remoteSessionId) const;

    // QML: the target as a Device map and the files as CrossFile maps (the
    // outbox's entries). Answers the local session id, or an empty text when
    // the arguments do not read (logged). Never throws.
    Q_INVOKABLE QString startSessionTo(const QVariantMap &device, const QVariantList &files, bool background = false);
    // QML: cancelSession without a future.
    Q_INVOKABLE void cancel(const QString &sessionId);
    // QML: one session as a map, or null.
    Q_INVOKABLE QVariant sessionState(const QString &sessionId) const;

    // The clock (ms) of the 100 ms progress stopwatch of later uploads; the
    // monotonic clock when unset. Tests stop or step it.
    void setProgressClock(std::function<qint64()> clock) { m_progressClock = std::move(clock); }

signals:
    // The waiting page of the offer (no app bar, closes the session on close).
    void sendPageRequested(const QString &sessionId);
    // The progress page of the uploads.
    void progressPageRequested(const QString &sessionId, bool showAppBar, bool closeSessionOnClose);
    // Back to the home page.
    void rootRequested();

protected:
    QList<SendSessionState> build() override { return {}; }

private:
    struct Run;
    void offer(const std::shared_ptr<Run> &run);
    void accept(const std::shared_ptr<Run> &run, const QMap<QString, QString> &tokens,
                const std::optional<QString> &remoteSessionId);
    // Marks the file at `index` as the one being sent; its request and the
    // next file's are with the client by then.
    void sendNext(const std::shared_ptr<Run> &run, int index);
    // Hands the upload of the file at `index` to the client, behind the
    // uploads handed over before it.
    void queueUploadsAfter(const std::shared_ptr<Run> &run, int index);
    void queueUpload(const std::shared_ptr<Run> &run, int index);
    void uploaded(const std::shared_ptr<Run> &run, int index, QFuture<HttpResponse> reply);
    // The history row and the final progress of an upload that has ended.
    void record(Run &run, int index, SendOutcome outcome);
    void finishUploads(const std::shared_ptr<Run> &run);
    // Posts "cancel" to the session's receiver: it ends the receiver's
    // session. Completes once the receiver answered (a failure is logged).
    QFuture<void> notifyReceiver(const SendSessionState &session);
    // The file at `index` if it was read ahead; starts reading the files after it.
    static std::optional<QByteArray> takeReadAhead(Run &run, int index);

    // Applies change to the session with that id; nothing when it is gone.
    bool updateSession(const QString &sessionId, const std::function<void(SendSessionState &)> &change);
    // Applies change to one file of the run's session, found through the
    // run's index, in the same published change as the outcome of the
    // previous upload; nothing when the session is gone. An empty fileId
    // publishes only that outcome.
    bool updateFile(Run &run, const QString &fileId,
                    const std::function<void(SendSessionState &, SendingFile &)> &change);
    qsizetype indexOf(const QString &sessionId) const; // -1 when absent
    bool hasSession(const QString &sessionId) const;
    bool isSending(const QString &sessionId) const;

    // Page requests, all in one place.
    void showSendPage(const SendSessionState &session);
    void showProgressPage(const SendSessionState &session);
    void returnToRoot(const SendSessionState &session);

    std::function<qint64()> m_progressClock;
};

inline const NotifierProvider<SendNotifier> sendProvider{"sendProvider"};

} // namespace kvr
