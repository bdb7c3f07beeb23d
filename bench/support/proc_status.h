// Readings of a process's memory and processor time from /proc.
#pragma once

#include <QString>

namespace kvr::bench {

// A value in kB from /proc/<pid>/status ("VmRSS", "VmHWM"); -1 when unreadable.
qint64 statusKb(qint64 pid, const char *field);

// Resets the process's VmHWM to its current resident size.
void resetPeak(qint64 pid);

// Processor seconds (user and system) from a stat file: /proc/<pid>/stat, or
// /proc/<pid>/task/<tid>/stat for one thread; 0 when unreadable.
double cpuSeconds(const QString &statPath);

} // namespace kvr::bench
