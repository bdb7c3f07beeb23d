/*
 * Defines the C library's wall-clock functions in the program itself and adds one process-wide
 * atomic offset to what they read. gettimeofday() and time() both read through the clock_gettime()
 * here, so shift() applies the offset once for each reading. real() finds the library's own
 * function with RTLD_NEXT, which looks past the program's definition and so avoids endless
 * recursion.
 */
#include "support/wall_clock.h"

#include <atomic>
#include <ctime>
#include <dlfcn.h>
#include <sys/time.h>

namespace {

std::atomic<qint64> g_offsetMs{0};

template <class F>
F real(const char *name)
{
    static F function = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    return function;
}

bool isWallClock(clockid_t clock) { return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE; }

void shift(timespec *ts)
{
    const qint64 offset = g_offsetMs.load(std::memory_order_relaxed);
    if (!ts || offset == 0)
        return;
    // The remainder keeps the sign of the offset, so ns can fall below zero: -1500 ms on 10 s
    // 200000000 ns gives -300000000, which borrows a second and leaves 8 s 700000000 ns.
    qint64 ns = qint64(ts->tv_nsec) + (offset % 1000) * 1000000;
    ts->tv_sec += time_t(offset / 1000 + (ns >= 1000000000 ? 1 : ns < 0 ? -1 : 0));
    ts->tv_nsec = long(ns >= 1000000000 ? ns - 1000000000 : ns < 0 ? ns + 1000000000 : ns);
}

} // namespace

// The C library's own, shifted; defined in the program, so they come first.
extern "C" int clock_gettime(clockid_t clock, timespec *ts) noexcept
{
    using Fn = int (*)(clockid_t, timespec *);
    const int result = real<Fn>("clock_gettime")(clock, ts);
    if (result == 0 && isWallClock(clock))
        shift(ts);
    return result;
}

extern "C" int gettimeofday(timeval *tv, void *zone) noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (tv) {
        tv->tv_sec = ts.tv_sec;
        tv->tv_usec = suseconds_t(ts.tv_nsec / 1000);
    }
    if (zone) {
        using Fn = int (*)(timeval *, void *);
        timeval ignored{};
        return real<Fn>("gettimeofday")(&ignored, zone);
    }
    return 0;
}

extern "C" time_t time(time_t *out) noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (out)
        *out = ts.tv_sec;
    return ts.tv_sec;
}

namespace kvr::test {

void setWallClockOffset(qint64 offsetMs) { g_offsetMs.store(offsetMs, std::memory_order_relaxed); }

} // namespace kvr::test
