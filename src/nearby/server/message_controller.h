#pragma once

#include "nearby/http/http_server_types.h"

#include <QFuture>

namespace kvr {

class Container;
class ServerNotifier;

// The direct-message route: a text from a peer goes on the clipboard and into
// the conversation with that peer.
class MessageController {
public:
    explicit MessageController(ServerNotifier &server) : m_server(server) {}

    QFuture<HttpServerResponse> directMessage(const HttpServerRequest &request);

private:
    Container &container() const;
    ServerNotifier &m_server;
};

} // namespace kvr
