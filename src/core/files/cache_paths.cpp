/*
 * Resolves the program's own folders, making the cache folders on each request so that one deleted
 * while the program runs comes back.
 */
#include "core/files/cache_paths.h"

#include "core/files/file_error.h"
#include "core/util/app_paths.h"

#include <QDir>

namespace kvr {

namespace {
QString ensureFolder(const QString &dir)
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(dir))
        throw FileError(QStringLiteral("cannot create folder %1").arg(dir), errno);
    return dir;
}
} // namespace

QString CachePaths::docPath() { return AppPaths::appSupportDir(); }

QString CachePaths::tempCachePath()
{
    return ensureFolder(AppPaths::tempDir() + QStringLiteral("/com.tovrelm.kvr/cache"));
}

QString CachePaths::clipboardCachePath() { return ensureFolder(tempCachePath() + QStringLiteral("/clipboard")); }

} // namespace kvr
