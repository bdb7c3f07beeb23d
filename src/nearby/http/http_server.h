#pragma once

#include "core/error.h"
#include "nearby/http/http_router.h"

#include <QFuture>
#include <QObject>

#include <memory>

namespace kvr {

// The server could not start (port taken, unusable TLS identity).
class ServerError : public Error {
public:
    using Error::Error;
};

struct HttpServerConfig {
    QString host = QStringLiteral("0.0.0.0");
    quint16 port = 0; // 0 takes a free port
    bool https = false;
    QByteArray privateKeyPem;  // with https
    QByteArray certificatePem; // with https
    qint64 headerLimit = 64 * 1024;
    qint64 bodyLimit = 64 * 1024; // bodies of buffered routes without a limit of their own
    // Open connections, in all and from one address; the total is also kept
    // to a quarter of the open-file limit. A connection over either is
    // answered 503 and closed.
    int maxConnections = 256;
    int maxConnectionsPerAddress = 32;
};

// An HTTP/1.1 or HTTPS server on the network thread. Requests are handed to
// their route's handler on the main thread and its answer is written back;
// connections stay open between requests (keep-alive). An unknown path or
// method is answered 404 "Route not found", a handler that throws or fails
// 500 "Internal Server Error", a body over its route's limit 413, a transfer
// coding other than chunked 501.
class HttpServer {
public:
    // Binds and starts serving. Completes on the main thread; fails with
    // ServerError when binding fails.
    static QFuture<std::shared_ptr<HttpServer>> start(HttpServerConfig config, HttpRouter router);

    ~HttpServer();

    quint16 port() const;
    bool isHttps() const;

    // Closes the listener and every open connection at once; completes on the
    // main thread. Also done by the destructor.
    QFuture<void> close();

    struct Impl;
    explicit HttpServer(std::shared_ptr<Impl> impl);

private:
    std::shared_ptr<Impl> d;
    std::unique_ptr<QObject> m_anchor; // the context of posts to handlers
};

} // namespace kvr
