#pragma once

#include "nearby/http/http_server_types.h"

#include <QFuture>
#include <QPromise>

#include <atomic>

namespace kvr {

// A handler's answer that any thread may give, once: the first give() counts,
// later ones are dropped. The server takes the answer on the thread that gives
// it, so a file thread that has saved an upload answers its sender without
// passing through the main thread. An answer destroyed ungiven fails its
// request (500).
class HttpAnswer {
public:
    HttpAnswer();
    ~HttpAnswer();
    HttpAnswer(const HttpAnswer &) = delete;
    HttpAnswer &operator=(const HttpAnswer &) = delete;

    QFuture<HttpServerResponse> future();
    void give(HttpServerResponse response);
    bool given() const { return m_given.load(); }

private:
    QPromise<HttpServerResponse> m_promise;
    std::atomic<bool> m_given{false};
};

} // namespace kvr
