#pragma once

#include <QString>

namespace kvr {

// Helpers for "/"-separated remote paths (drive folders).
class PathFolder {
public:
    // Compares two paths after removing one trailing "/" from each.
    static bool isSameDir(const QString &a, const QString &b);
    // The part before the last "/", or the path itself when it has none.
    static QString extractParentDir(const QString &path);
};

} // namespace kvr
