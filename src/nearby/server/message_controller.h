#pragma once

#include "nearby/http/http_server_types.h"

#include <QFuture>
#include <QHash>
#include <QPromise>

#include <memory>
#include <vector>

namespace kvr {

class Container;
class ServerNotifier;

// The message routes: a text from a peer goes on the clipboard and into the
// conversation with that peer; a clipboard content goes on the clipboard and
// into the clipboard history (sync-clipboard under this device's permission
// rules); a peer asks the user whether it may sync its clipboard.
class MessageController {
public:
    explicit MessageController(ServerNotifier &server) : m_server(server) {}

    QFuture<HttpServerResponse> directMessage(const HttpServerRequest &request);
    QFuture<HttpServerResponse> syncClipboard(const HttpServerRequest &request);
    QFuture<HttpServerResponse> requestClipboardSetting(const HttpServerRequest &request);

private:
    Container &container() const;
    QFuture<bool> askPermission(const QString &alias, const QString &did);

    ServerNotifier &m_server;
    // The requests waiting on the open permission question of each asking device id.
    QHash<QString, std::vector<std::shared_ptr<QPromise<bool>>>> m_questions;
};

} // namespace kvr
