/*
 * Reads and raises the soft limit on open descriptors, reporting it as a signed count.
 */
#include "core/util/file_limit.h"

#include <sys/resource.h>

#include <limits>

namespace kvr {

namespace {

// A plain cast would turn the unlimited marker into a negative number, so it becomes the largest
// count instead.
qint64 asCount(rlim_t value) { return value == RLIM_INFINITY ? std::numeric_limits<qint64>::max() : qint64(value); }

} // namespace

qint64 openFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    return asCount(limit.rlim_cur);
}

qint64 raiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur != limit.rlim_max) {
        const rlim_t before = limit.rlim_cur;
        limit.rlim_cur = limit.rlim_max;
        // With a soft limit of 1024 and a hard limit of 4096, success answers 4096 and a refusal
        // answers 1024.
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return asCount(before);
    }
    return asCount(limit.rlim_cur);
}

} // namespace kvr
