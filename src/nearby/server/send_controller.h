#pragma once

#include "nearby/http/http_router.h"
#include "nearby/transfer/cross_file.h"

#include <QFuture>

namespace kvr {

class Container;
class ServerNotifier;
struct WebSendState;

// The handlers of the browser download page (web send): the page, its texts,
// the request for the files and the downloads. Reaches the server state only
// through the notifier.
class SendController {
public:
    explicit SendController(ServerNotifier &server) : m_server(server) {}

    struct Setup {
        QString alias;
        QString fingerprint;
    };
    void installRoutes(HttpRouter &router, const Setup &setup);

    // Switches web send on with these files and no requests; nothing while
    // the server is stopped.
    QFuture<void> initializeWebSend(const QList<CrossFile> &files);
    // Answer a browser that waits; nothing once it was answered.
    void acceptRequest(const QString &sessionId);
    void declineRequest(const QString &sessionId);

private:
    const WebSendState *webSend() const;
    HttpServerResponse asset(const QString &name, const QByteArray &contentType) const;
    HttpServerResponse texts() const;
    QFuture<HttpServerResponse> prepareDownload(const Setup &setup, const HttpServerRequest &request);
    HttpServerResponse offer(const Setup &setup, const QString &sessionId) const;
    HttpServerResponse download(const HttpServerRequest &request) const;
    void answer(const QString &sessionId, bool accepted);
    void removeSession(const QString &sessionId);

    ServerNotifier &m_server;
};

} // namespace kvr
