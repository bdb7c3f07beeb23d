#pragma once

#include <QString>

namespace kvr {

// The program's private places for files it makes itself.
class CachePaths {
public:
    CachePaths() = delete;
    // The application-support folder.
    static QString docPath();
    // "<temp>/com.tovrelm.kvr/cache", created when missing; throws FileError.
    static QString tempCachePath();
    // tempCachePath() + "/clipboard", created when missing; throws FileError.
    static QString clipboardCachePath();
};

} // namespace kvr
