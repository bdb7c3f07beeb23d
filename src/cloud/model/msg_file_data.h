#pragma once

#include "core/record/record.h"

namespace kvr {

// One file of a cloud file message.
struct MsgFileData {
    QString fileId;
    QString msgId;
    QString fileName;
    int fileType = 400; // 10 image, 11 video, 12 PDF, 13 text, 400 any other
    qint64 fileSize = 0;
    bool noWait = false;
    int maxDownloadTimes = 0;
    bool isUpload = false;
    std::optional<QString> getUrl;
    std::optional<QString> putUrl;
    std::optional<QString> fileLocalPath;

    bool operator==(const MsgFileData &) const = default;
};
KVR_RECORD(MsgFileData, (fileId, msgId, fileName, fileType, fileSize, noWait, maxDownloadTimes, isUpload, getUrl,
                         putUrl, fileLocalPath))

} // namespace kvr
