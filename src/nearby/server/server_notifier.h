#pragma once

#include "core/state/container.h"
#include "nearby/server/receive_controller.h"
#include "nearby/server/server_state.h"

#include <QFuture>

#include <functional>
#include <optional>

namespace kvr {

// Owns the LAN server. Its state is the running server, or nothing while it is
// stopped. Start and stop come from start-up and the settings pages.
class ServerNotifier : public Notifier<std::optional<ServerState>> {
    Q_OBJECT
public:
    ServerNotifier();
    ~ServerNotifier() override;

    // Completes with the new state, or nothing when a server was already
    // running; fails with ServerError when binding fails.
    QFuture<std::optional<ServerState>> startServer(const QString &alias, bool https, int port);
    QFuture<void> stopServer();
    QFuture<std::optional<ServerState>> restartServer(const QString &alias, bool https, int port);
    // With this device's alias and the settings' port and scheme.
    QFuture<std::optional<ServerState>> startServerFromSettings();
    QFuture<std::optional<ServerState>> restartServerFromSettings();

    // Replaces the running state by fn(current); nothing while stopped.
    void updateState(const std::function<ServerState(const ServerState &)> &fn);

    // QML: restarts from the settings; a failure is logged.
    Q_INVOKABLE void restartFromSettings();

    Container &owner() const { return container(); }

protected:
    std::optional<ServerState> build() override { return std::nullopt; }

private:
    ReceiveController m_receive;
    bool m_starting = false;
};

inline const NotifierProvider<ServerNotifier> serverProvider{"serverProvider"};

} // namespace kvr
