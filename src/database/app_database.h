#pragma once

#include "database/database_error.h"
#include "database/database_thread.h"
#include "database/sql/sql_connection.h"

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace kvr {

// The one database of the process: kvr.db in the application-support folder
// (or a file given by a test), opened on the database thread when the first
// statement runs and brought to schema version 18 there.
//
// Every statement runs on the database thread. `run` answers a future that is
// completed on the main thread, so continuations see the result there; a
// failure arrives as DatabaseError inside the future.
class AppDatabase {
public:
    static constexpr int schemaVersion = 18;

    // kvr.db in the application-support folder, looked up at the first statement.
    AppDatabase();
    // The database file at `path`.
    explicit AppDatabase(const QString &path);
    // Runs the statements still queued, closes the file and joins the thread.
    ~AppDatabase();
    AppDatabase(const AppDatabase &) = delete;
    AppDatabase &operator=(const AppDatabase &) = delete;

    // Waits until the statements queued so far have run, at most `timeout`
    // (their results reach the main thread later); answers whether they did.
    bool drain(std::chrono::milliseconds timeout) { return m_thread->drain(timeout); }

    // Runs `job(SqlConnection &)` on the database thread and answers its result.
    template <class T, class Job>
    QFuture<T> run(Job job)
    {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        QFuture<T> future = promise->future();
        submit(
            [promise, job = std::move(job)](SqlConnection &db) mutable -> Delivery {
                if constexpr (std::is_void_v<T>) {
                    job(db);
                    return [promise] { promise->finish(); };
                } else {
                    auto result = std::make_shared<T>(job(db));
                    return [promise, result] {
                        promise->addResult(std::move(*result));
                        promise->finish();
                    };
                }
            },
            [promise](std::exception_ptr error) {
                promise->setException(error);
                promise->finish();
            });
        return future;
    }

private:
    using Delivery = std::function<void()>;
    using Work = std::function<Delivery(SqlConnection &)>;
    using Failure = std::function<void(std::exception_ptr)>;

    void submit(Work work, Failure failure);
    // On the database thread: the open connection, opening it on first use.
    SqlConnection &connection();
    void deliver(Delivery delivery);

    std::optional<QString> m_path;
    std::unique_ptr<QObject> m_mainContext;      // lives on the main thread
    std::unique_ptr<SqlConnection> m_connection; // touched only on the database thread
    std::unique_ptr<DatabaseThread> m_thread;
};

} // namespace kvr
