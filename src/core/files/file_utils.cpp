/*
 * Gathers small file helpers: two prepare or write files below the application-support folder, and
 * the others inspect paths and names. The writing helpers throw FileError, while the queries
 * answer with an empty optional, false, a count or a fallback folder.
 */
#include "core/files/file_utils.h"

#include "core/files/file_error.h"
#include "core/util/app_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSaveFile>

namespace kvr {

QString generateCacheFileHelperDir(const QString &fileName)
{
    // The time stamp keeps equal file names from different calls apart, but two calls within one
    // millisecond share a folder.
    const QString dir = AppPaths::appSupportDir() + QStringLiteral("/file_helper/") +
        QString::number(QDateTime::currentMSecsSinceEpoch());
    if (!QDir().mkpath(dir))
        throw FileError(QStringLiteral("cannot create folder %1").arg(dir), errno);
    return dir + QLatin1Char('/') + fileName;
}

QString saveFileStr(const QString &name, const QString &text)
{
    const QString path = AppPaths::appSupportDir() + QLatin1Char('/') + name;
    // QSaveFile writes to a temporary file and renames it in commit, so a throw before that leaves
    // an earlier file intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError::ofDevice(QStringLiteral("cannot write %1").arg(path), file);
    const QByteArray bytes = text.toUtf8();
    // A short write skips the commit.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw FileError::ofDevice(QStringLiteral("cannot write %1").arg(path), file);
    return path;
}

std::optional<QDateTime> getFileLastModified(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    const QFileInfo info(*path);
    if (!info.exists())
        return std::nullopt;
    const QDateTime time = info.lastModified();
    if (!time.isValid())
        return std::nullopt;
    return time;
}

std::optional<qint64> getFileLastModifiedMilli(const std::optional<QString> &path)
{
    const auto time = getFileLastModified(path);
    if (!time)
        return std::nullopt;
    return time->toMSecsSinceEpoch();
}

bool isApkFile(const QString &name)
{
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".apk")) || lower.endsWith(QLatin1String(".apk.1"));
}

bool supportOpenFile(const QString &path)
{
    static const QStringList openable{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("zip"),
                                      QStringLiteral("mp4"), QStringLiteral("dmg"), QStringLiteral("jpeg"),
                                      QStringLiteral("gif"), QStringLiteral("log")};
    // Only the part after the last dot counts: "a.tar.ZIP" gives "zip", and "README" gives an
    // empty suffix.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return !suffix.isEmpty() && openable.contains(suffix);
}

int countFilesRecursively(const QString &directory)
{
    int count = 0;
    // Linked folders are not entered either, which also rules out endless loops.
    QDirIterator it(directory, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // QDir::System lets in special files such as pipes and sockets, which this check leaves
        // out.
        if (it.fileInfo().isFile())
            ++count;
    }
    return count;
}

QString folderOrHome(const QString &folder)
{
    // A relative folder is made absolute against the current working folder.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? QFileInfo(folder).absoluteFilePath() : QDir::homePath();
}

} // namespace kvr
