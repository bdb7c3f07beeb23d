#pragma once

#include "model/record/record.h"

namespace kvr {

// One file of a cloud file message.
struct MsgFileData {
    QString fileId;
    QString msgId;
    QString fileName;
    int fileType = 400; // 10 image, 11 video, 12 PDF, 13 text, 14 APK (read only), 400 any other
    qint64 fileSize = 0;
    bool noWait = false;
    int maxDownloadTimes = 0;
    std::optional<bool> isUpload; // true: the file leaves this device
    std::optional<QString> getUrl;
    std::optional<QString> putUrl;
    std::optional<QString> fileLocalPath;

    bool operator==(const MsgFileData &) const = default;
};
KVR_RECORD(MsgFileData,
           (fileId, msgId, fileName, fileType, fileSize, noWait, maxDownloadTimes, isUpload, getUrl, putUrl,
            fileLocalPath))

// The content of a file message. In a cloud message it travels as Base64 of
// its JSON text; the local message row holds the JSON text itself.
struct FileMsgReqBody {
    QList<MsgFileData> files;

    bool operator==(const FileMsgReqBody &) const = default;
};
KVR_RECORD(FileMsgReqBody, (files))

} // namespace kvr
