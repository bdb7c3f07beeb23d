#pragma once

#include <QString>

namespace kvr {

// The program's own places on disk.
class AppPaths {
public:
    // The per-user application-support folder (settings, logs, database),
    // created owner-only (0700) when missing. Read afresh each call, so tests
    // can point XDG_DATA_HOME elsewhere.
    static QString appSupportDir();
    // The platform's temporary folder.
    static QString tempDir();
};

} // namespace kvr
