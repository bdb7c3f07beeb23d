/*
 * Implements a token bucket per key behind one mutex: admit() refills by elapsed time, then spends
 * one token per written line or counts the refusal.
 */
#include "core/logging/log_rate_limiter.h"

#include <algorithm>
#include <utility>

namespace kvr {

LogRateLimiter::Verdict LogRateLimiter::admit(const QString &key, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (m_limits.burst <= 0)
        return {true, 0};
    auto it = m_buckets.find(key);
    if (it == m_buckets.end())
        it = m_buckets.insert(key, Bucket{double(m_limits.burst), now, 0});
    Bucket &bucket = *it;
    const double elapsed = std::chrono::duration<double>(now - bucket.last).count();
    bucket.last = now;
    // With the defaults, half a second adds 10 tokens, never beyond 200; an earlier `now` adds
    // none.
    bucket.tokens = std::min(double(m_limits.burst), bucket.tokens + std::max(0.0, elapsed) * m_limits.perSecond);
    if (bucket.tokens < 1) {
        ++bucket.leftOut;
        return {false, 0};
    }
    bucket.tokens -= 1;
    // Hands over the count of refused lines and restarts it at zero.
    return {true, std::exchange(bucket.leftOut, 0)};
}

void LogRateLimiter::setLimits(Limits limits)
{
    std::lock_guard lock(m_mutex);
    m_limits = limits;
    m_buckets.clear();
}

QString leftOutMessage(qint64 count)
{
    return QStringLiteral("(%1 more lines of this logger left out: too many at once)").arg(count);
}

} // namespace kvr
