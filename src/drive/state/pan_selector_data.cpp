/*
 * Derives path strings from a drive's current folder and orders entries for display. Parent, name
 * and renamed path all build on getSelectPath(), so they can rely on a trailing slash and treat
 * only "/" apart.
 */
#include "drive/state/pan_selector_data.h"

#include <algorithm>

namespace kvr {

QString PanSelectorData::getSelectPath() const
{
    if (path.isEmpty())
        return QStringLiteral("/");
    return path.endsWith('/') ? path : path + '/';
}

QString PanSelectorData::getParentPath() const
{
    QString current = getSelectPath();
    if (current == QLatin1String("/"))
        return current;
    // "/a/b/" becomes "/a/b", whose last slash is at index 2, so the parent is "/a/".
    current.chop(1);
    return current.left(current.lastIndexOf('/') + 1);
}

QString PanSelectorData::getNewPath(const QString &name) const { return getParentPath() + name; }

QString PanSelectorData::getFolderName() const
{
    QString current = getSelectPath();
    if (current == QLatin1String("/"))
        return current;
    current.chop(1);
    return current.mid(current.lastIndexOf('/') + 1);
}

QList<PanFolderInfo> PanSelectorData::generateFolders() const
{
    QList<PanFolderInfo> folders{{QStringLiteral("根目录"), QStringLiteral("/")}};
    if (path == QLatin1String("/"))
        return folders;
    QString at;
    for (const QString &segment : path.split('/', Qt::SkipEmptyParts)) {
        // "/a/b/" yields "/a" and then "/a/b", without a trailing slash.
        at += '/' + segment;
        folders.append({segment, at});
    }
    return folders;
}

void sortDavEntries(QList<DavEntry> &entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const DavEntry &a, const DavEntry &b) {
        if (a.isDir != b.isDir)
            return a.isDir;
        // Folders compare as equal, so the stable sort keeps them in the order they came.
        if (a.isDir)
            return false;
        if (a.mTime.has_value() != b.mTime.has_value())
            return a.mTime.has_value();
        if (a.mTime && b.mTime) {
            const qint64 ta = a.mTime->toMSecsSinceEpoch();
            const qint64 tb = b.mTime->toMSecsSinceEpoch();
            if (ta != tb)
                return ta > tb;
        }
        return a.size > b.size;
    });
}

} // namespace kvr
