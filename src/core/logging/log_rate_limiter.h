#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <mutex>

namespace kvr {

// Keeps one source of log lines from flooding the log: each key (a logger
// and level) may write a burst of lines, then lines at a steady rate; the
// lines beyond that are left out and counted. A peer that sends garbage
// thousands of times a second thus costs the log a few lines a second.
// Thread-safe.
class LogRateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        int burst = 200;       // lines written at once before the rate applies
        double perSecond = 20; // lines written per second after that
    };

    // What to do with one line.
    struct Verdict {
        bool write = false;
        // Lines of this key left out since the last one written; the caller
        // says so before this line.
        qint64 leftOut = 0;
    };

    LogRateLimiter() = default;
    explicit LogRateLimiter(Limits limits) : m_limits(limits) {}

    Verdict admit(const QString &key, Clock::time_point now = Clock::now());
    // Zero limits turn limiting off.
    void setLimits(Limits limits);

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point last;
        qint64 leftOut = 0;
    };
    std::mutex m_mutex;
    Limits m_limits;
    QHash<QString, Bucket> m_buckets;
};

// The message that stands for lines left out.
QString leftOutMessage(qint64 count);

} // namespace kvr
