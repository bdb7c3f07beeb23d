#pragma once

#include "nearby/http/http_router.h"
#include "nearby/server/message_controller.h"
#include "nearby/server/receive_session.h"
#include "nearby/server/upload_controller.h"

namespace kvr {

class Container;
class ServerNotifier;

// The handlers of the peer routes. Each runs on the main thread and reads the
// state it needs when a request comes in.
class ReceiveController {
public:
    explicit ReceiveController(ServerNotifier &server)
        : m_server(server), m_session(server), m_upload(server, m_session), m_messages(server)
    {}

    struct Setup {
        QString alias;
        QString fingerprint;
        bool https = false;
        int port = 0;
        QString showToken;
    };
    void installRoutes(HttpRouter &router, const Setup &setup);

    // The incoming offer and its operations.
    ReceiveSession &session() { return m_session; }

private:
    HttpServerResponse info(const Setup &setup, const HttpServerRequest &request) const;
    QFuture<HttpServerResponse> registerPeer(const Setup &setup, const HttpServerRequest &request);
    HttpServerResponse show(const Setup &setup, const HttpServerRequest &request) const;
    QFuture<HttpServerResponse> connectPeer(const HttpServerRequest &request);
    // Answers 409 in place of a record the nearby devices refused
    // (DeviceConflictError), with its reason.
    QFuture<HttpServerResponse> refusingConflicts(QFuture<HttpServerResponse> answer);

    Container &container() const;
    ServerNotifier &m_server;
    ReceiveSession m_session;
    UploadController m_upload;
    MessageController m_messages;
};

} // namespace kvr
