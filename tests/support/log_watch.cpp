/*
 * Collects messages through a logger listener held for the object's lifetime; the searches match
 * substrings and take the listener's mutex, as records may arrive from other threads.
 */
#include "support/log_watch.h"

#include "core/logging/logger.h"

#include <algorithm>

namespace kvr::test {

LogWatch::LogWatch()
{
    m_listener = Logger::addListener([this](const LogRecord &record) {
        const QMutexLocker lock(&m_lock);
        m_messages << record.message;
    });
}

// The listener captures `this`, so it has to go before the members do.
LogWatch::~LogWatch() { Logger::removeListener(m_listener); }

bool LogWatch::seen(const QString &text) const
{
    const QMutexLocker lock(&m_lock);
    return std::any_of(m_messages.cbegin(), m_messages.cend(), [&](const QString &m) { return m.contains(text); });
}

qsizetype LogWatch::count(const QString &text) const
{
    const QMutexLocker lock(&m_lock);
    return std::count_if(m_messages.cbegin(), m_messages.cend(), [&](const QString &m) { return m.contains(text); });
}

} // namespace kvr::test
