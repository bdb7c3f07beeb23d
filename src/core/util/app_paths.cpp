/*
 * Derives the program's data folder from the environment and creates it on first use, while the
 * temporary folder is simply the one Qt reports.
 */
#include "core/util/app_paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace kvr {

QString AppPaths::appSupportDir()
{
    // XDG data home, then our folder: ~/.local/share/qinghedu on most desktops.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString dir = base + QStringLiteral("/qinghedu");
    // Permissions are set only by the call that finds the folder missing, so an existing folder
    // keeps its mode.
    if (!QDir(dir).exists()) {
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return dir;
}

QString AppPaths::tempDir() { return QDir::tempPath(); }

} // namespace kvr
