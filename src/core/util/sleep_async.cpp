/*
 * Finishes a promise from a single-shot timer, whose lambda keeps the promise alive until then; a
 * negative delay counts as zero.
 */
#include "core/util/sleep_async.h"

#include <QPromise>
#include <QTimer>

#include <memory>

namespace kvr {

QFuture<void> sleepAsync(int milliseconds)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    QTimer::singleShot(qMax(0, milliseconds), [promise] { promise->finish(); });
    return future;
}

} // namespace kvr
