#include "nearby/http/detail/write_behind.h"

namespace kvr::detail {

WriteBehind::WriteBehind(std::shared_ptr<BodySink> sink) : m_sink(std::move(sink)), m_thread([this] { run(); }) {}

WriteBehind::~WriteBehind()
{
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_busy; });
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void WriteBehind::write(const char *data, qsizetype size)
{
    wait();
    {
        std::lock_guard lock(m_mutex);
        m_data = data;
        m_size = size;
        m_busy = true;
    }
    m_changed.notify_all();
}

void WriteBehind::wait()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy; });
    if (m_error)
        std::rethrow_exception(std::exchange(m_error, nullptr));
}

void WriteBehind::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_busy || m_stop; });
        if (m_stop)
            return;
        const char *data = m_data;
        const qsizetype size = m_size;
        lock.unlock();
        std::exception_ptr error;
        try {
            m_sink->write(data, size);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        m_error = error;
        m_busy = false;
        m_changed.notify_all();
    }
}

} // namespace kvr::detail
