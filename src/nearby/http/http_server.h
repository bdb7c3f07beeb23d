#pragma once

#include "model/error.h"
#include "nearby/http/http_router.h"

#include <QFuture>
#include <QObject>

#include <chrono>
#include <memory>

namespace kvr {

// The server could not start (port taken, unusable TLS identity; the port is
// the subject), or a request's body broke off.
class ServerError : public Error {
public:
    ServerError(ErrorKind kind, const QString &message, const QString &subject = {}) : Error(kind, message, subject) {}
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
    // to a quarter of the open-file limit. When either is reached, a
    // connection with no request in progress is closed to make room: first
    // one whose peer sent requests ahead and takes none of the answers (or
    // lingers after a refusal), then one kept alive between requests
    // (whatever it did before), then one at its TLS handshake or first
    // header; of these, the one that waited longest. A connection in the
    // middle of a request body, a handler's work or an answer is never
    // closed for room while it keeps its deadline (below); when only such
    // connections are left, a new one is answered 503 and closed.
    int maxConnections = 256;
    int maxConnectionsPerAddress = 32;
    // A new connection's TLS handshake, and then its first request's
    // header, must each arrive within headerTimeout; a kept-alive
    // connection's next request header within keepAliveTimeout. A buffered
    // body must bring another 64 KiB (or its end) within bodyTimeout.
    std::chrono::milliseconds headerTimeout = std::chrono::seconds(10);
    std::chrono::milliseconds keepAliveTimeout = std::chrono::seconds(20);
    std::chrono::milliseconds bodyTimeout = std::chrono::seconds(10);
    // A streamed body (an upload) must bring its next piece of up to 1 MiB
    // (or its end) within streamTimeout: a sender that stopped sending, or
    // whose link went down, fails in that time.
    std::chrono::milliseconds streamTimeout = std::chrono::seconds(120);
    // An answer going out must make progress (its peer acknowledging some of
    // it) within writeStallTimeout, or within the answer's own stall time-out
    // when that is longer (HttpServerResponse::stallTimeout), or the
    // connection closes; one that moves, however slowly, is never cut. The
    // write stall time-out also holds while a connection waits
    // for its peer to take the answers of requests it sent ahead: no more
    // than a few wait unread before the next request is read.
    std::chrono::milliseconds writeStallTimeout = std::chrono::seconds(10);
    // What the buffered bodies being read may hold at once, in all. Over it,
    // the largest of them is answered 503 and closed.
    qint64 bufferedBodyBudget = 96 * 1024 * 1024;
};

// An HTTP/1.1 or HTTPS server on the network thread. Requests are handed to
// their route's handler on the main thread and its answer is written back;
// connections stay open between requests (keep-alive). An unknown path or
// method is answered 404 "Route not found", a handler that throws or fails
// 500 "Internal Server Error", a body over its route's limit 413, a transfer
// coding other than chunked 501, a request that cannot be parsed 400, a
// header over its limit 431. After a refusal that leaves input unread, the
// server reads and discards what still comes for a moment before it closes
// (a lingering close), so that the client can read the answer.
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
