#pragma once

#include "model/error.h"
#include "nearby/http/http_router.h"
#include "nearby/server/receive_session_state.h"

#include <QTimer>

#include <chrono>
#include <functional>

namespace kvr {

class ServerNotifier;

// Applies fn to the receive session when one with this id is current;
// answers whether it did.
bool updateReceiveSession(ServerNotifier &server, const QString &sessionId,
                          const std::function<void(ReceiveSessionState &)> &fn);

// The incoming offer: the "prepare-upload" and "cancel" routes and the
// operations the receive and progress pages call.
class ReceiveSession {
public:
    explicit ReceiveSession(ServerNotifier &server);

    // A session whose sender sends nothing for this long while files are due
    // ends as if the sender had cancelled it; so does one whose sender has
    // not begun to upload within the transfer stall time of the answer.
    static inline std::chrono::milliseconds idleTimeout = std::chrono::minutes(10);

    struct Setup {
        int port = 0;
        bool https = false;
    };
    // The gate of "prepare-upload": an offer that another session blocks is
    // refused before its body is read.
    std::optional<HttpServerResponse> admitOffer(const HttpServerRequest &request);
    QFuture<HttpServerResponse> prepareUpload(const Setup &setup, const HttpServerRequest &request);
    HttpServerResponse cancelRoute(const HttpServerRequest &request);

    // Answers the waiting offer with these files (none: nothing accepted).
    void acceptFileRequest(const QMap<QString, QString> &selection);
    void declineFileRequest();
    // Removes the session and its progress.
    void closeSession();
    // The receiving user aborts: the sender is told, best effort.
    void cancelSession();
    void setSessionSaveToGallery(bool saveToGallery);
    void setSessionDestinationDir(const QString &path);
    // The sender was heard from (an upload began or ended): the idle time
    // starts again.
    void noteActivity();
    // One file of the sending session settled: saved at savedPath, or failed
    // with error, of this kind. Once no file is left to come, the session
    // ends. A body that broke off (it stopped coming, or its connection
    // ended) may mean that the sender is gone: when no other upload runs, the
    // session waits for the sender's next request no longer than the stall
    // time since the sender was last heard from, then fails what is missing.
    void settleFile(const QString &sessionId, const QString &fileId, const std::optional<QString> &savedPath,
                    const QString &error, ErrorKind kind = ErrorKind::other);

private:
    void answer(const ReceiveAnswer &answer);
    // Accepted at once, every file is taken under its own name and the
    // answer's selection is not read.
    HttpServerResponse applyAnswer(const QString &sessionId, const ReceiveAnswer &answer, bool acceptedAtOnce);
    // Whether the sender proved on the offer's connection to be one of the
    // account's devices (isOwnDevicePeer); a failure of the check counts as no.
    bool senderIsOwnDevice(const ReceiveSessionState &session, const QString &clientFingerprint);
    void cancelBySender();
    // Whether the sender is done with its uploads: none is running and the
    // last one it sent was saved, so that a cancel now ends the session as
    // sent, with what never came missing, rather than as given up midway.
    bool senderHasEnded(const ReceiveSessionState &session) const;
    // Every file has settled: the session finished (with errors when one
    // failed); a file offer that finished cleanly closes with its page.
    void finishSession(const QString &sessionId);
    void senderLeft(const QString &sessionId);
    void endIdleSession();
    // The sender stopped in the middle of the session: every file still to
    // come fails, and the session ends with errors.
    void giveUpOnSender(const QString &sessionId);

    ServerNotifier &m_server;
    QTimer m_idle;
    // The session was answered and nothing came from its sender since.
    bool m_awaitingFirstUpload = false;
    // The session of the upload that settled last, and whether it was saved.
    QString m_lastSettledSession;
    bool m_lastSettledSaved = false;
    // Whether that upload's body broke off (the sender may be gone).
    bool m_lastSettledBrokeOff = false;
    // The session whose sender proved to be one of the account's devices.
    QString m_ownDeviceSession;
};

} // namespace kvr
