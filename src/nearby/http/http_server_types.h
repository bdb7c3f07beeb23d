#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <chrono>
#include <memory>
#include <optional>

namespace kvr {

// Receives a streamed request body on a file thread of the network layer,
// one call at a time, never on the network thread or the main thread.
// Throwing from write aborts the body (the request's connection is then
// closed, unless the body had been read whole).
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual void write(const char *data, qsizetype size) = 0;
    // After the last byte.
    virtual void finish() {}
};

// The body of a request on a streamed route, not yet read.
class RequestBody {
public:
    virtual ~RequestBody() = default;
    // The length the sender announced, or -1 when it sends chunks.
    virtual qint64 contentLength() const = 0;
    // Reads the whole body on the network thread, writes it into the sink on
    // a file thread and completes, on the main thread, with the number of
    // bytes; fails when the connection breaks or the sink throws. Only the
    // first call reads. A small body (up to 64 KiB) that arrived whole with
    // its header goes to the file thread at once.
    virtual QFuture<qint64> pipeTo(std::shared_ptr<BodySink> sink) = 0;
};

// An incoming request as a route handler sees it (main thread).
struct HttpServerRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QString remoteAddress;                 // the connection's remote IP address
    // Over HTTPS, the fingerprint of the certificate the client presented in
    // the handshake; empty over HTTP or when it presented none.
    QString clientFingerprint;
    QByteArray body;                         // buffered routes
    std::shared_ptr<RequestBody> bodyStream; // streamed routes
    // Finishes on the main thread once the request is over: with true when
    // its connection closed before the answer was written (the sender went
    // away, also while the handler was still working on it), with false once
    // the answer is written.
    QFuture<bool> ended;

    QByteArray header(const QByteArray &lowerCaseName) const { return headers.value(lowerCaseName); }
    // The decoded value of a query parameter, or nothing.
    std::optional<QString> queryValue(const QString &key) const;
};

// The answer to a request.
struct HttpServerResponse {
    int status = 200;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString bodyFile; // a file sent as the body instead of `body`
    // How long the answer may stand still (its peer taking none of it)
    // before its connection closes, when that is longer than the server's
    // own write stall time-out: a download that a person accepted, whose
    // browser may rest while a save dialog stays open.
    std::optional<std::chrono::milliseconds> stallTimeout;

    // JSON with "content-type" "application/json": the object, {} when none.
    static HttpServerResponse json(int status, const QJsonObject &object = {});
    // A refusal: {"message": message}.
    static HttpServerResponse refusal(int status, const QString &message);
    static HttpServerResponse text(int status, const QByteArray &text,
                                   const QByteArray &contentType = "text/plain; charset=utf-8");
};

} // namespace kvr
