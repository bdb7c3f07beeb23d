#pragma once

#include <QtGlobal>

namespace kvr {

// Raises the process's soft limit on open files to its hard limit, so that
// a burst of connections or files does not starve the settings, the database
// and the network watcher of descriptors. Answers the soft limit in force
// afterwards.
qint64 raiseOpenFileLimit();

// The soft limit on open files in force now.
qint64 openFileLimit();

} // namespace kvr
