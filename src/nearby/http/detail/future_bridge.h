#pragma once

// Internal to the network layer: hands the outcome of a QFuture to a callback
// on the thread that calls this (the main thread).

#include "core/util/thread_handover.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>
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

template <class T>
void whenFinished(QFuture<T> future, std::function<void(std::exception_ptr, T)> done)
{
    if (future.isFinished()) {
        takeOutcome(future, done);
        return;
    }
    auto *watcher = new QFutureWatcher<T>();
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done = std::move(done)] {
        takeOutcome(watcher->future(), done);
        watcher->deleteLater();
    });
    watcher->setFuture(future);
}

// Like whenFinished, but calls done on the thread that finishes the future
// (at once when it has finished already), where whenFinished goes through
// the main thread's event queue. done must be safe to call on any thread.
template <class T>
void whenFinishedAnywhere(QFuture<T> future, std::function<void(std::exception_ptr, T)> done)
{
    if (future.isFinished()) {
        takeOutcome(future, done);
        return;
    }
    // The continuation runs on the thread that finishes the future, which
    // takes it from the future under Qt's lock: done, and everything this
    // thread wrote before, is handed over there.
    auto handed = std::make_shared<const std::function<void(std::exception_ptr, T)>>(std::move(done));
    handOverSent(handed.get());
    // A cancelled future skips the continuation and goes to onCanceled.
    future
        .then(QtFuture::Launch::Sync,
              [handed](QFuture<T> finished) {
                  handOverReceived(handed.get());
                  takeOutcome(finished, *handed);
              })
        .onCanceled([handed] {
            handOverReceived(handed.get());
            (*handed)(std::make_exception_ptr(std::runtime_error("cancelled")), T{});
        });
}

} // namespace kvr::detail
