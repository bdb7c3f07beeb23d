#pragma once

#include "database/sql/table_def.h"
#include "model/record/record.h"

namespace kvr {

// One file moved between this device and a drive.
struct PanLocalEntityTbData {
    qint64 id = 0;
    QString fileName;
    QString fileType;
    qint64 fileSize = 0;
    QString webdavClientId;
    QString panPath;   // empty when the record has none
    QString localPath; // empty when the record has none
    QDateTime timestamp;
    bool isUpload = false;
    // The transfer has not ended: it waits or runs (or the program ended while it did).
    bool underWay = false;
    // The server's path of the hidden file an upload goes under until it is
    // whole, while something may be left there; empty once nothing is.
    QString uploadLeftover;

    bool operator==(const PanLocalEntityTbData &) const = default;
};
KVR_RECORD(PanLocalEntityTbData,
           (id, fileName, fileType, fileSize, webdavClientId, panPath, localPath, timestamp, isUpload, underWay,
            uploadLeftover))

// The values to write to pan_local_entity_tb.
struct PanLocalEntityTbCompanion {
    std::optional<qint64> id;
    std::optional<QString> fileName;
    std::optional<QString> fileType;
    std::optional<qint64> fileSize;
    std::optional<QString> webdavClientId;
    std::optional<QString> panPath;
    std::optional<QString> localPath;
    std::optional<QDateTime> timestamp;
    std::optional<bool> isUpload;
    std::optional<bool> underWay;
    std::optional<QString> uploadLeftover;

    bool operator==(const PanLocalEntityTbCompanion &) const = default;
};
KVR_RECORD(PanLocalEntityTbCompanion,
           (id, fileName, fileType, fileSize, webdavClientId, panPath, localPath, timestamp, isUpload, underWay,
            uploadLeftover))

// pan_local_entity_tb: the drive transfers.
struct PanLocalEntityTb {
    using Row = PanLocalEntityTbData;
    using Companion = PanLocalEntityTbCompanion;
    static const TableDef &def();
};

} // namespace kvr
