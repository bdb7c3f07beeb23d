/*
 * Turns a name sent by another device into a free one on this disk, and trims addresses for logs.
 * claimReceivedName tries the results of numberedReceivedName in turn. It joins the name to the
 * folder unchecked, so the name has to pass safeReceivedName beforehand.
 */
#include "cloud/transfer/received_file_name.h"

#include "core/files/file_error.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kvr {

std::optional<QString> safeReceivedName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    return name;
}

QString numberedReceivedName(const QString &name, int n)
{
    if (n <= 1)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts no extension: ".profile" becomes ".profile-2", while "a.tar.gz"
    // becomes "a.tar-2.gz".
    if (dot <= 0)
        return name + QStringLiteral("-%1").arg(n);
    return name.left(dot) + QStringLiteral("-%1").arg(n) + name.mid(dot);
}

QString claimReceivedName(const QString &tempPath, const QString &folder, const QString &name)
{
    const QByteArray from = QFile::encodeName(tempPath);
    for (int n = 1; n < 10000; ++n) {
        const QString target = QDir(folder).filePath(numberedReceivedName(name, n));
        // A hard link fails when the name is taken, whoever took it meanwhile.
        if (::link(from.constData(), QFile::encodeName(target).constData()) == 0) {
            ::unlink(from.constData());
            return target;
        }
        // Only a taken name leads on to the next number; another error, such as a missing folder,
        // would repeat for each one.
        if (errno != EEXIST)
            throw FileError(QStringLiteral("cannot name %1").arg(target), errno);
    }
    throw FileError(QStringLiteral("no free name for %1").arg(name));
}

QString loggableUrl(const QString &url)
{
    return QUrl(url).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

} // namespace kvr
