#pragma once

#include <QtGlobal>

#include <chrono>

namespace kvr {

// Milliseconds on the monotonic clock, for every duration and time-out: it
// never steps when the wall clock is set or adjusted. Only differences
// between two readings mean anything.
inline qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace kvr
