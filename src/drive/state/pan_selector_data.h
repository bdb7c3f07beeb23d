#pragma once

#include "model/record/record.h"
#include "model/drive/pan_local_entity.h"
#include "drive/webdav/dav_entry.h"

namespace kvr {

// One element of a drive's breadcrumb.
struct PanFolderInfo {
    QString name;
    QString path;

    bool operator==(const PanFolderInfo &) const = default;
};
KVR_RECORD(PanFolderInfo, (name, path))

// The browse state of one drive: the current folder as asked for, its entries
// in display order and the transfer records of those entries that have one.
struct PanSelectorData {
    QString key;
    QString path;
    QList<DavEntry> files;
    QList<PanLocalEntity> localEntities;

    bool operator==(const PanSelectorData &) const = default;

    // The current folder with exactly one trailing "/".
    QString getSelectPath() const;
    // The parent of the current folder, with its trailing "/"; "/" for the root.
    QString getParentPath() const;
    // The current folder's path after a rename to `name`.
    QString getNewPath(const QString &name) const;
    // The current folder's own name; "/" for the root.
    QString getFolderName() const;
    // "根目录" then one element per segment of the path.
    QList<PanFolderInfo> generateFolders() const;
};
KVR_RECORD(PanSelectorData, (key, path, files, localEntities))

// Folders first; then files, newest first, equal times the larger first;
// files without a time after the dated ones, the larger first.
void sortDavEntries(QList<DavEntry> &entries);

} // namespace kvr
