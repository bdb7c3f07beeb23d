#include "nearby/http/http_answer.h"

#include "nearby/http/detail/future_bridge.h"

#include <mutex>

namespace kvr {

HttpAnswer::HttpAnswer() { m_promise.start(); }

HttpAnswer::~HttpAnswer()
{
    if (m_given.exchange(true))
        return;
    // What QPromise's destructor would do, but under the lock the server
    // waits under, like give().
    std::lock_guard lock(detail::anyThreadLock());
    m_promise.future().cancel();
    m_promise.finish();
}

QFuture<HttpServerResponse> HttpAnswer::future() { return m_promise.future(); }

void HttpAnswer::give(HttpServerResponse response)
{
    if (m_given.exchange(true))
        return;
    // The server's continuation, if it waits already, runs inside finish(),
    // on this thread.
    std::lock_guard lock(detail::anyThreadLock());
    m_promise.addResult(std::move(response));
    m_promise.finish();
}

} // namespace kvr
