#pragma once

#include "support/wait.h"

#include <QCoreApplication>
#include <QFuture>

#include <stdexcept>
#include <type_traits>

namespace kvr::test {

// Waits for a future on the main thread, running the event loop so that a
// result posted to the main thread can land; answers its value or rethrows
// its failure. It waits through waitUntil (support/wait.h), with its limit.
template <class T>
T await(QFuture<T> future, int timeoutMs = kWaitMs)
{
    if (!waitUntil([&] { return future.isFinished(); }, timeoutMs))
        throw std::runtime_error("future did not finish in time");
    QCoreApplication::processEvents();
    if constexpr (std::is_void_v<T>)
        future.waitForFinished(); // rethrows a failure
    else
        return future.result();
}

} // namespace kvr::test
