#pragma once

#include "model/error.h"
#include "core/logging/logger.h"
#include "core/state/container.h"

#include <QFuture>
#include <QList>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace kvr {

// Runs a queue of asynchronous tasks with at most `kConcurrency` of them in
// flight and delivers their results, in the order they complete, to one
// listener. A task starts one asynchronous operation and answers its future;
// the runner waits for it on the thread that created the runner (the main
// thread) and never starts threads of its own.
//
// The runner closes its stream when the last task has answered. A runner made
// with no tasks stays open until it is destroyed. stop() does not remove
// queued tasks or cancel running ones: the stream closes as soon as a worker
// slot finds the queue empty, and results arriving afterwards are dropped.
//
// Results that arrive before listen() is called are buffered and handed over
// on subscription. Destroying the runner closes it without a done call.
template <class T>
class TaskRunner {
public:
    using Task = std::function<QFuture<T>()>;
    using ResultListener = std::function<void(const T &)>;
    using DoneListener = std::function<void()>;

    static constexpr int kConcurrency = 50;

    explicit TaskRunner(QList<Task> tasks) : m_state(std::make_shared<State>())
    {
        m_state->stayOpen = tasks.isEmpty();
        m_state->queue = std::move(tasks);
        while (!m_state->queue.isEmpty() && m_state->working < kConcurrency && !m_state->closed) {
            ++m_state->working;
            runSlot(m_state);
        }
    }

    ~TaskRunner()
    {
        m_state->closed = true;
        m_state->queue.clear();
        m_state->buffer.clear();
        m_state->onResult = {};
        m_state->onDone = {};
    }

    TaskRunner(const TaskRunner &) = delete;
    TaskRunner &operator=(const TaskRunner &) = delete;

    // Subscribes the one listener of the stream; buffered results (and the
    // done call, when the stream is already closed) are delivered at once.
    void listen(ResultListener onResult, DoneListener onDone = {})
    {
        State &s = *m_state;
        if (s.subscribed)
            throw StateError(QStringLiteral("The task runner's stream already has a listener"));
        s.subscribed = true;
        s.onResult = std::move(onResult);
        s.onDone = std::move(onDone);
        const QList<T> pending = std::exchange(s.buffer, {});
        // Hold the state: a listener may destroy the runner while it is called.
        const auto keep = m_state;
        for (const T &result : pending) {
            if (keep->onResult)
                keep->onResult(result);
        }
        if (keep->closed && keep->doneAfterSubscribe && keep->onDone)
            keep->onDone();
    }

    void stop() { m_state->stopped = true; }

    bool isClosed() const { return m_state->closed; }
    bool isStopped() const { return m_state->stopped; }

private:
    // Lives as long as the runner or any operation still in flight.
    struct State {
        QObject context; // continuations run in its thread
        QList<Task> queue;
        QList<T> buffer;
        ResultListener onResult;
        DoneListener onDone;
        int working = 0;
        bool stopped = false;
        bool stayOpen = false;
        bool closed = false;
        bool subscribed = false;
        bool doneAfterSubscribe = false;
    };
    using StatePtr = std::shared_ptr<State>;

    static const Logger &logger()
    {
        static const Logger log(QStringLiteral("TaskRunner"));
        return log;
    }

    // One worker slot: takes tasks until the queue is empty. Tasks whose
    // future is already finished are handled in the loop, so a long queue of
    // ready results does not recurse.
    static void runSlot(const StatePtr &state)
    {
        while (!state->closed && !state->queue.isEmpty()) {
            const Task task = state->queue.takeFirst();
            QFuture<T> future;
            try {
                future = task();
            } catch (const std::exception &e) {
                logger().warning(QStringLiteral("A task failed to start"), QString::fromUtf8(e.what()));
                continue;
            } catch (...) {
                logger().warning(QStringLiteral("A task failed to start"));
                continue;
            }
            if (!future.isFinished()) {
                future.then(&state->context, [state](QFuture<T> done) {
                    if (!accept(state, done))
                        return; // closed meanwhile: this slot ends here
                    runSlot(state);
                });
                return;
            }
            if (!accept(state, future))
                return;
        }
        if (state->closed)
            return;
        --state->working;
        if (state->stopped || (state->working == 0 && !state->stayOpen))
            close(state);
    }

    // Adds a finished task's result to the stream. False when the stream was
    // closed before it arrived; the result is then dropped.
    static bool accept(const StatePtr &state, QFuture<T> future)
    {
        if (state->closed)
            return false;
        if (future.isCanceled() || future.resultCount() == 0) {
            // Tasks are meant to report failure through their result; one that
            // fails anyway only loses its own result.
            QString error;
            try {
                future.waitForFinished(); // rethrows the task's exception
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
            } catch (...) {}
            logger().warning(QStringLiteral("A task answered no result"), error);
            return true;
        }
        T result = future.result();
        if (state->subscribed) {
            if (state->onResult)
                state->onResult(result);
        } else {
            state->buffer.append(std::move(result));
        }
        return !state->closed;
    }

    static void close(const StatePtr &state)
    {
        state->closed = true;
        if (state->subscribed) {
            if (state->onDone)
                state->onDone();
        } else {
            state->doneAfterSubscribe = true;
        }
    }

    StatePtr m_state;
};

} // namespace kvr
