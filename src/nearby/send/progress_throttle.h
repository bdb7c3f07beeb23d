#pragma once

#include <QElapsedTimer>

#include <functional>
#include <memory>

namespace kvr {

// Lets a progress report through at most once per interval: a report passes
// when the interval has gone by since the last one that passed (or since the
// start), and restarts the count. The clock (ms) can be replaced in tests.
class ProgressThrottle {
public:
    using Clock = std::function<qint64()>;

    explicit ProgressThrottle(qint64 intervalMs = 100, Clock clock = {})
        : m_interval(intervalMs), m_clock(std::move(clock))
    {
        if (!m_clock) {
            auto timer = std::make_shared<QElapsedTimer>();
            timer->start();
            m_clock = [timer] { return timer->elapsed(); };
        }
        m_last = m_clock();
    }

    bool pass()
    {
        const qint64 now = m_clock();
        if (now - m_last < m_interval)
            return false;
        m_last = now;
        return true;
    }

private:
    qint64 m_interval;
    Clock m_clock;
    qint64 m_last = 0;
};

} // namespace kvr
