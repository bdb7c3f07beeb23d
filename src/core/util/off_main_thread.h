#pragma once

#include "core/util/thread_handover.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace kvr {

// Runs work() on a thread of `pool` and answers its result (or what it
// threw) through a future finished on the main thread, where that future's
// continuations then run. Both hand-overs, to the pool thread and back, are
// marked for ThreadSanitizer.
template <typename Fn, typename T = std::invoke_result_t<Fn &>>
QFuture<T> runOffMainThread(Fn work, QThreadPool &pool = *QThreadPool::globalInstance())
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    pool.start(HandedOver([promise, work = std::move(work)]() mutable {
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
        try {
            if constexpr (std::is_void_v<T>) {
                work();
                value.emplace();
            } else {
                value.emplace(work());
            }
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(),
                                  HandedOver([promise, error, value = std::move(value)]() mutable {
                                      if (error)
                                          promise->setException(error);
                                      else if constexpr (!std::is_void_v<T>)
                                          promise->addResult(std::move(*value));
                                      promise->finish();
                                  }),
                                  Qt::QueuedConnection);
    }));
    return future;
}

} // namespace kvr
