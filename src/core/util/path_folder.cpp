/*
 * Compares and shortens paths purely as text, without looking at a disk.
 */
#include "core/util/path_folder.h"

namespace kvr {

namespace {

QString withoutTrailingSlash(const QString &path)
{
    // "a//" becomes "a/", and "/" becomes empty, so "/" and "" compare equal.
    if (path.contains(QLatin1Char('/')) && path.endsWith(QLatin1Char('/')))
        return path.chopped(1);
    return path;
}

} // namespace

bool PathFolder::isSameDir(const QString &a, const QString &b)
{
    return withoutTrailingSlash(a) == withoutTrailingSlash(b);
}

QString PathFolder::extractParentDir(const QString &path)
{
    // "a/b" gives "a", "/a" gives an empty string, and "a/b/" gives "a/b".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return path;
    return path.left(slash);
}

} // namespace kvr
