#pragma once

#include <QtGlobal>

namespace kvr::test {

// Sets this process's wall clock apart from the system's by `offsetMs`, as
// if the system clock had been set: CLOCK_REALTIME, gettimeofday() and
// time() answer the system's time plus the offset (QDateTime's "now" with
// them); the monotonic clock is left alone. A program that calls this gets
// these functions of its own in place of the C library's.
void setWallClockOffset(qint64 offsetMs);

} // namespace kvr::test
