#pragma once

// Internal to the network layer: hands the outcome of a QFuture to a callback
// on whichever thread finishes it.

#include <QFuture>

#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace kvr::detail {

template <class T>
void takeOutcome(QFuture<T> future, const std::function<void(std::exception_ptr, T)> &done)
{
    T value{};
    try {
        future.waitForFinished(); // rethrows a stored exception
        if (future.isCanceled() || future.resultCount() == 0)
            throw std::runtime_error("cancelled");
        value = future.result();
    } catch (...) {
        done(std::current_exception(), T{});
        return;
    }
    done(nullptr, std::move(value));
}

// The lock under which a future is finished on another thread than the one
// that waits for it with whenFinishedAnywhere (HttpAnswer finishes under it).
inline std::mutex &anyThreadLock()
{
    static std::mutex lock;
    return lock;
}

// Calls done on the thread that finishes the future, or here at once when it
// has finished already; done must be safe to call on any thread. A future
// that another thread finishes must be finished under anyThreadLock(): the
// wait is set up under it too, so done runs either here or on the finishing
// thread after everything written here. Qt's own lock inside the future
// orders this as well, but ThreadSanitizer cannot see that lock, and would
// report the continuation Qt stores here and reads on the finishing thread.
template <class T>
void whenFinishedAnywhere(QFuture<T> future, std::function<void(std::exception_ptr, T)> done)
{
    std::lock_guard lock(anyThreadLock());
    if (future.isFinished()) {
        takeOutcome(future, done);
        return;
    }
    // A cancelled future skips the continuation and goes to onCanceled.
    future.then(QtFuture::Launch::Sync, [done](QFuture<T> finished) { takeOutcome(finished, done); })
        .onCanceled([done] { done(std::make_exception_ptr(std::runtime_error("cancelled")), T{}); });
}

} // namespace kvr::detail
