#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kvr {

// The one thread that runs SQLite. Jobs run one at a time in the order they
// were posted; the destructor runs the jobs still queued, then joins.
class DatabaseThread {
public:
    using Job = std::function<void()>;

    DatabaseThread();
    ~DatabaseThread();
    DatabaseThread(const DatabaseThread &) = delete;
    DatabaseThread &operator=(const DatabaseThread &) = delete;

    void post(Job job);
    // Waits until every job posted so far has run, at most `timeout`;
    // answers whether they all did.
    bool drain(std::chrono::milliseconds timeout);

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_running = false;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace kvr
