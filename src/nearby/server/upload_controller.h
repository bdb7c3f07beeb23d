#pragma once

#include "nearby/http/http_router.h"
#include "nearby/server/receive_session_state.h"

namespace kvr {

class ReceiveSession;
class ServerNotifier;

// The "upload" route: one accepted file's bytes, streamed to the receive
// folder, and the end of the session once every file has settled.
class UploadController {
public:
    UploadController(ServerNotifier &server, ReceiveSession &session) : m_server(server), m_session(session) {}

    QFuture<HttpServerResponse> upload(const HttpServerRequest &request);

private:
    // After one file settled (saved or failed) in a session that is still sending.
    void settle(const QString &sessionId, const QString &fileId, const std::optional<QString> &savedPath,
                const QString &error);
    void finishSession(const QString &sessionId);

    ServerNotifier &m_server;
    ReceiveSession &m_session;
};

} // namespace kvr
