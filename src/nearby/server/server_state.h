#pragma once

#include "model/record/record.h"
#include "nearby/http/http_server.h"
#include "nearby/server/receive_session_state.h"
#include "nearby/server/web_send_state.h"

#include <memory>

namespace kvr {

// The running LAN server: what it announces and the handle that closes it.
struct ServerState {
    std::shared_ptr<HttpServer> httpServer; // not part of the printed or QML form
    QString alias;
    int port = 0;
    bool https = false;
    std::optional<ReceiveSessionState> session; // the one incoming transfer
    std::optional<WebSendState> webSendState;   // while the browser download page is served

    bool operator==(const ServerState &) const = default;
};
KVR_RECORD(ServerState, (alias, port, https, session, webSendState))

// What the screens read of the server (QML: `serverStatus`): whether it runs
// and, while it does, the alias, port and scheme it runs with.
struct ServerStatus {
    Q_GADGET
    Q_PROPERTY(bool running MEMBER running CONSTANT)
    Q_PROPERTY(QString alias MEMBER alias CONSTANT)
    Q_PROPERTY(int port MEMBER port CONSTANT)
    Q_PROPERTY(bool https MEMBER https CONSTANT)
public:
    bool running = false;
    QString alias;
    int port = 0;
    bool https = false;

    static ServerStatus of(const std::optional<ServerState> &state)
    {
        if (!state)
            return {};
        return ServerStatus{true, state->alias, state->port, state->https};
    }
};

} // namespace kvr
