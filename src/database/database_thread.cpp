/*
 * Runs posted jobs one after another on a single thread. post() queues under the mutex and wakes
 * loop(), which signals m_idle whenever it finds the queue empty, and drain() waits for that.
 */
#include "database/database_thread.h"

#include <pthread.h>

namespace kvr {

DatabaseThread::DatabaseThread() : m_thread([this] { loop(); }) {}

DatabaseThread::~DatabaseThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void DatabaseThread::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

bool DatabaseThread::drain(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // A job being run has already left the queue, so an empty queue alone does not mean its work
    // is done.
    return m_idle.wait_for(lock, timeout, [this] { return m_jobs.empty() && !m_running; });
}

void DatabaseThread::loop()
{
    pthread_setname_np(pthread_self(), "database");
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_running = false;
            if (m_jobs.empty())
                m_idle.notify_all();
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return; // stopping, and nothing left to run
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_running = true;
        }
        // Runs unlocked, so a job may itself post. An exception escaping it would end the process.
        job();
    }
}

} // namespace kvr
