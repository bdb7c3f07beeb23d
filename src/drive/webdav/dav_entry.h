#pragma once

#include "model/record/record.h"

#include <QDateTime>

#include <optional>

namespace kvr {

// One entry of a drive folder listing. `path` is the listed folder followed by
// the entry's name, with "/" after a folder's name.
struct DavEntry {
    QString path;
    bool isDir = false;
    QString name;
    QString mimeType;
    qint64 size = 0;
    std::optional<QDateTime> mTime; // as reported (UTC); shown in local time

    bool operator==(const DavEntry &) const = default;
};
KVR_RECORD(DavEntry, (path, isDir, name, mimeType, size, mTime))

} // namespace kvr
