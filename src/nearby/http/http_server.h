#pragma once

#include "model/error.h"
#include "nearby/http/http_router.h"

#include <QFuture>
#include <QObject>

#include <chrono>
#include <functional>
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
    // to a quarter of the open-file limit, and reservedConnections of it (a
    // quarter at most) are kept for known addresses (knownAddress, below):
    // strangers hold the rest. When there is no room, a connection is closed
    // for the newcomer (of its own address, for the address's cap), in this
    // order:
    //  - one with no request in progress: one whose peer sent requests ahead
    //    and takes none of the answers (or lingers after a refusal), then
    //    one kept alive between requests, then one at its TLS handshake or
    //    first header; of each kind the one that waited longest, and of the
    //    last two only one whose wait began more than a moment ago;
    //  - a buffered body that lags (bodyGrace, below);
    //  - for a newcomer that sent its request from an address holding no
    //    connection, neither refused nor closed for room a short while ago
    //    (a new peer), the connection kept alive between requests that
    //    waited longest, however short a time;
    //  - for a newcomer that sent its request, one of the address that
    //    holds the most connections, when the newcomer's holds at least two
    //    fewer (a body first, one at its handshake or first header last;
    //    never one of a known address).
    // One at its handshake or first header makes room only for a newcomer
    // whose address holds no more connections than its own. Where room is
    // about to come (connections in their first moment, requests being
    // answered), the newcomer waits for it in turn, up to 4 s; otherwise a
    // connection in the middle of a request body, a handler's work or an
    // answer keeps its place while it keeps its deadline (below), and the
    // newcomer is answered 503 and closed (detail/connection_room).
    int maxConnections = 256;
    int maxConnectionsPerAddress = 32;
    int reservedConnections = 16;
    // Whether the address is known to the person (a device this one keeps, a
    // browser they accepted): its connections, however they came in, are
    // counted in the reserve and never closed for fair share. Asked on the
    // main thread as an address comes (again once its answer is a second
    // old), and where it decides. Without it nothing is reserved.
    std::function<bool(const QString &address)> knownAddress;
    // A new connection's TLS handshake, and then its first request's
    // header, must each arrive within headerTimeout; a kept-alive
    // connection's next request header within keepAliveTimeout. A buffered
    // body must bring another 64 KiB (or its end) within bodyTimeout.
    std::chrono::milliseconds headerTimeout = std::chrono::seconds(10);
    std::chrono::milliseconds keepAliveTimeout = std::chrono::seconds(20);
    std::chrono::milliseconds bodyTimeout = std::chrono::seconds(10);
    // A buffered body lags, and may make room for a newcomer, once bodyGrace
    // has passed since its header with nothing of it received, or once it
    // came slower than bodyMinRate bytes a second: each byte earns the time
    // it takes at that rate (as web servers' request-timeout rules do). A
    // streamed body (an upload of an accepted session) has its own stall time.
    std::chrono::milliseconds bodyGrace = std::chrono::seconds(3);
    qint64 bodyMinRate = 16 * 1024;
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
