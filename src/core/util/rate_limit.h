#pragma once

#include <QHash>
#include <QString>

#include <algorithm>

namespace kvr {

// A rate limit as a budget that refills: `burst` at once, then one more
// every `refillMs`. Times are monotonic milliseconds (monotonicMs()).
class RateLimit {
public:
    struct Budget {
        double tokens = 0;
        qint64 at = 0;
    };

    constexpr RateLimit(int burst, int refillMs) : m_burst(burst), m_refillMs(refillMs) {}

    Budget full(qint64 nowMs) const { return {double(m_burst), nowMs}; }
    // Takes one from the budget; false (nothing taken) when it is spent.
    bool spend(Budget &budget, qint64 nowMs) const
    {
        if (nowMs > budget.at) {
            budget.tokens = std::min<double>(m_burst, budget.tokens + double(nowMs - budget.at) / m_refillMs);
            budget.at = nowMs;
        }
        if (budget.tokens < 1)
            return false;
        budget.tokens -= 1;
        return true;
    }
    // Whether the budget has filled up again by now.
    bool isFull(const Budget &budget, qint64 nowMs) const
    {
        return budget.tokens + double(nowMs - budget.at) / m_refillMs >= m_burst;
    }

private:
    int m_burst;
    int m_refillMs;
};

// One budget per key (a source address, a target): a key seen for the first
// time starts full. At most `maxKeys` are kept: prune() drops the budgets that
// are full again (they tell nothing a new one would not) and, should that not
// be enough, starts again empty, since a spoofing sender can make up any
// number of keys.
class KeyedRateLimit {
public:
    KeyedRateLimit(int burst, int refillMs, qsizetype maxKeys = 4096) : m_limit(burst, refillMs), m_maxKeys(maxKeys) {}

    bool spend(const QString &key, qint64 nowMs)
    {
        auto it = m_budgets.find(key);
        if (it == m_budgets.end())
            it = m_budgets.insert(key, m_limit.full(nowMs));
        return m_limit.spend(*it, nowMs);
    }
    void prune(qint64 nowMs)
    {
        m_budgets.removeIf([&](const auto &it) { return m_limit.isFull(it.value(), nowMs); });
        if (m_budgets.size() > m_maxKeys)
            m_budgets.clear();
    }
    qsizetype size() const { return m_budgets.size(); }

private:
    RateLimit m_limit;
    qsizetype m_maxKeys;
    QHash<QString, RateLimit::Budget> m_budgets;
};

} // namespace kvr
