#pragma once

#include "core/state/container.h"
#include "core/state/typed_state.h"
#include "nearby/server/receive_controller.h"
#include "nearby/server/send_controller.h"
#include "nearby/server/server_state.h"

#include <QFuture>
#include <QPromise>

#include <QVariantMap>

#include <functional>
#include <initializer_list>
#include <optional>

namespace kvr {

// Owns the LAN server. Its state is the running server, or nothing while it is
// stopped. Start and stop come from start-up and the settings pages. When
// this device's TLS identity is replaced (the debug page's reset), a server
// running or starting restarts where it serves to present the new
// certificate, once the account names it (signed in, this device registers
// it first), so that the account's other devices, which hold it to the
// certificate the account names, take it at once.
// QML: singleton `Server`, its `state` a `serverStatus`.
class ServerNotifier : public KVR_TYPED_NOTIFIER(std::optional<ServerState>) {
    Q_OBJECT
    Q_PROPERTY(kvr::ServerStatus state READ status NOTIFY stateChanged)
public:
    ServerNotifier();
    ~ServerNotifier() override;

    // Completes with the new state, or nothing when a server was already
    // running or starting; fails with ServerError when binding fails.
    QFuture<std::optional<ServerState>> startServer(const QString &alias, bool https, int port);
    QFuture<void> stopServer();
    // A restart asked while a start or restart is under way follows it, so
    // that the newer settings are the ones served; of several asked
    // meanwhile, the last runs and all of them complete with its outcome.
    QFuture<std::optional<ServerState>> restartServer(const QString &alias, bool https, int port);
    // With this device's alias and the settings' port and scheme (read when
    // the server starts).
    QFuture<std::optional<ServerState>> startServerFromSettings();
    QFuture<std::optional<ServerState>> restartServerFromSettings();
    // A start or restart is under way: the server is not serving yet.
    bool isStarting() const { return m_starting; }

    // Replaces the running state by fn(current); nothing while stopped.
    void updateState(const std::function<ServerState(const ServerState &)> &fn);
    // Changes the running state where it is; nothing while stopped. For the
    // changes made for every uploaded file, which would otherwise copy the
    // session's whole file list each time.
    void changeState(const std::function<void(ServerState &)> &fn);

    // QML: restarts from the settings; a failure is logged.
    Q_INVOKABLE void restartFromSettings();

    Container &owner() const { return container(); }
    ServerStatus status() const { return ServerStatus::of(state()); }

    // The incoming offer, as the receive and progress pages answer it.
    // selection: accepted file id → name to save it under; empty accepts nothing.
    void acceptFileRequest(const QMap<QString, QString> &selection);
    void acceptFileRequest(std::initializer_list<std::pair<QString, QString>> selection)
    {
        acceptFileRequest(QMap<QString, QString>(selection));
    }
    // QML: the same with the names as texts. A value that is not a text is
    // logged and the offer keeps waiting for a valid answer.
    Q_INVOKABLE void acceptFileRequest(const QVariantMap &selection);
    Q_INVOKABLE void declineFileRequest();
    Q_INVOKABLE void closeSession();
    Q_INVOKABLE void cancelSession();
    Q_INVOKABLE void setSessionSaveToGallery(bool saveToGallery);
    Q_INVOKABLE void setSessionDestinationDir(const QString &path);

    // Web send: serves these files to browsers until the server restarts or
    // stops; nothing while it is stopped.
    QFuture<void> initializeWebSend(const QList<CrossFile> &files);
    // The user's answer to a browser that asked for the shared files.
    Q_INVOKABLE void acceptWebSendRequest(const QString &sessionId);
    Q_INVOKABLE void declineWebSendRequest(const QString &sessionId);

signals:
    // A start ended, with the server serving (its state already set) or not,
    // and no restart follows it.
    void startEnded();
    // An offer waits for the user's answer on the receive page.
    void receivePageRequested();
    // The sender withdrew the offer the receive page shows.
    void receivePageCloseRequested();
    // An offer accepted at once: its progress page comes up without a transition.
    void progressPageRequested(const QString &sessionId);
    // A file offer ended: its progress page goes.
    void progressPageCloseRequested();
    // A new offer replaced a session that had ended (cancelled by its sender,
    // or finished with errors): the pages that still show that session go.
    void receiveSessionReplaced(const QString &sessionId);

protected:
    std::optional<ServerState> build() override { return std::nullopt; }

private:
    using Started = QFuture<std::optional<ServerState>>;
    // The start itself, once nothing else is under way.
    Started launch(const QString &alias, bool https, int port);
    // The stop and the start of a restart; `settings`: read them at the start.
    Started restart(std::function<Started()> start);
    // A start or restart ended: the restart asked meanwhile runs, else the
    // start has ended.
    void startOver();
    // Restarts a server that does not present this device's certificate now.
    void presentCurrentCertificate();

    // How the server was last launched: where, and under which certificate.
    struct Launched {
        QString alias;
        bool https = false;
        int port = 0;
        QString fingerprint;
    };
    std::optional<Launched> m_launched;
    bool m_followsIdentity = false;

    ReceiveController m_receive;
    SendController m_send;
    bool m_starting = false;
    // The restart asked while another start was under way, and who waits for it.
    std::function<Started()> m_nextStart;
    QList<std::shared_ptr<QPromise<std::optional<ServerState>>>> m_nextStartWaiting;
    // Where and under which certificate the server last served, none
    // before it first did.
    std::optional<std::tuple<int, bool, QString>> m_served;
};

inline const NotifierProvider<ServerNotifier> serverProvider{"serverProvider"};

} // namespace kvr
