#pragma once

#include "nearby/http/http_error.h"
#include "nearby/http/http_request.h"

#include <QFuture>
#include <QJsonObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kvr {

struct LanHttpClientOptions {
    // Connect (TCP and TLS handshake) and send time-out: a body streamed
    // from a file must get each piece of up to 1 MiB out within it, so a
    // body whose bytes stop moving fails in that time. A prompt reply
    // (HttpRequest::promptReply) must also begin within it.
    std::chrono::milliseconds timeout{2000};
    // How long a reply may take once the request is sent; none by default
    // (an offer's reply waits for the user).
    std::optional<std::chrono::milliseconds> receiveTimeout;
    // This device's TLS identity, presented as client certificate.
    QByteArray privateKeyPem;
    QByteArray certificatePem;
    // When set, every request and response line goes here (main thread).
    std::function<void(const QString &line)> logLine;
};

// An HTTP/1.1 and HTTPS client for requests to peers, running on the network
// thread and keeping connections alive between requests to the same peer.
// A status from 200 to 299 is a success; anything else fails the future with
// an HttpError. Over HTTPS a request that names a fingerprint only accepts a
// server certificate with that fingerprint; a mismatch fails like a refused
// connection. Futures complete on the main thread.
class LanHttpClient {
public:
    explicit LanHttpClient(LanHttpClientOptions options);
    ~LanHttpClient();

    LanHttpClient(const LanHttpClient &) = delete;
    LanHttpClient &operator=(const LanHttpClient &) = delete;

    std::chrono::milliseconds timeout() const;

    // Closes the connections kept alive between requests. One made from an
    // address this device no longer has (its network changed) would take
    // the next request and never bring its answer.
    void closeIdleConnections() const;

    QFuture<HttpResponse> send(HttpRequest request) const;

    // Short forms: a GET, and a POST with a JSON body ("content-type"
    // "application/json") or with no body.
    QFuture<HttpResponse> get(const QString &url, const QString &fingerprint = {}) const;
    QFuture<HttpResponse> postJson(const QString &url, const QJsonValue &body, const QString &fingerprint = {}) const;
    QFuture<HttpResponse> postEmpty(const QString &url, const QString &fingerprint = {}) const;

    // Sends and blocks the calling thread (never the network thread) until the
    // reply; for start-up work that runs before the event loop. With a
    // deadline, a reply that takes longer cancels the request and fails with
    // a time-out. Throws HttpError.
    HttpResponse sendAndWait(HttpRequest request,
                             std::optional<std::chrono::milliseconds> deadline = std::nullopt) const;

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

} // namespace kvr
