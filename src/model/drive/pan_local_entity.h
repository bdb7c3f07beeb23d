#pragma once

#include "model/record/record.h"

namespace kvr {

// The drive service's record of one file moved between this device and a drive.
struct PanLocalEntity {
    qint64 id = 0;
    QString fileName;
    QString fileType;
    qint64 fileSize = 0;
    QString webdavClientId;           // the drive's id
    std::optional<QString> panPath;   // path on the drive
    std::optional<QString> localPath; // local path
    QDateTime timestamp;              // local time

    bool operator==(const PanLocalEntity &) const = default;
};
KVR_RECORD(PanLocalEntity, (id, fileName, fileType, fileSize, webdavClientId, panPath, localPath, timestamp))

} // namespace kvr
