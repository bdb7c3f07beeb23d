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

} // namespace kvr
