#pragma once

#include "nearby/http/http_server_types.h"

#include <QFuture>

#include <functional>
#include <optional>

namespace kvr {

using HttpHandler = std::function<QFuture<HttpServerResponse>(const HttpServerRequest &)>;
// Looks at a request's header on the main thread before its body is read: an
// answer refuses the request and leaves the body unread, nothing lets it in.
using HttpGate = std::function<std::optional<HttpServerResponse>(const HttpServerRequest &)>;

// Runs on the network thread for a request of a streamed route whose body (up
// to 64 KiB) came whole with its header: an answer (a future that may finish
// on any thread) takes the request there, nothing leaves it to the route's
// handler on the main thread. It must be safe to call on that thread; it is
// never called once its server is closing.
using HttpEarlyHandler = std::function<std::optional<QFuture<HttpServerResponse>>(const HttpServerRequest &)>;

// Whether a route gets its body read into memory before the handler runs
// (up to the server's body limit) or as a stream the handler pipes.
enum class BodyMode { buffered, streamed };

// Maps method and exact path to a handler. Filled before the server starts
// and read-only afterwards.
class HttpRouter {
public:
    struct Route {
        QByteArray method;
        QString path;
        HttpHandler handler;
        BodyMode bodyMode = BodyMode::buffered;
        // The largest body a buffered route reads; -1 takes the server's.
        qint64 bodyLimit = -1;
        HttpGate gate;          // none: every request is let in
        HttpEarlyHandler early; // none: every request goes to the handler
    };

    void get(const QString &path, HttpHandler handler, BodyMode mode = BodyMode::buffered);
    void post(const QString &path, HttpHandler handler, BodyMode mode = BodyMode::buffered);
    void add(const QByteArray &method, const QString &path, HttpHandler handler, BodyMode mode);
    void add(Route route);

    // The route for method and path, or null.
    const Route *find(const QByteArray &method, const QString &path) const;

private:
    QList<Route> m_routes;
};

} // namespace kvr
