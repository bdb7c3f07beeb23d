#pragma once

#include "support/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>

#include <stdexcept>
#include <type_traits>

namespace kvr::test {

// Waits for a future on the main thread, running the event loop so that a
// result posted to the main thread can land; answers its value or rethrows
// its failure. The limit stretches by kTimeScale in a sanitized build.
template <class T>
T await(QFuture<T> future, int timeoutMs = 20000 * kTimeScale)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!future.isFinished())
        throw std::runtime_error("future did not finish in time");
    QCoreApplication::processEvents();
    if constexpr (std::is_void_v<T>)
        future.waitForFinished(); // rethrows a failure
    else
        return future.result();
}

} // namespace kvr::test
