// Readings of a process's memory from /proc.
#pragma once

#include <QtGlobal>

namespace kvr::bench {

// A value in kB from /proc/<pid>/status ("VmRSS", "VmHWM"); -1 when unreadable.
qint64 statusKb(qint64 pid, const char *field);

// Resets the process's VmHWM to its current resident size.
void resetPeak(qint64 pid);

} // namespace kvr::bench
