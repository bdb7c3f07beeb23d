#pragma once

#include "database/sql/table_def.h"
#include "model/record/record.h"

namespace kvr {

// One file of a cloud file message with its transfer state.
struct LocalFileMsgTbData {
    qint64 id = 0;
    QString fileId;
    QString msgId;
    QString fileName;
    int fileType = 0; // 10 image, 11 video, 12 PDF, 13 text, 400 any other
    qint64 fileSize = 0;
    bool noWait = false;
    int maxDownloadTimes = 10;
    QString getUrl;
    std::optional<QString> putUrl;
    QString fileLocalPath;
    bool isUpload = false;
    double percent = 0;
    std::optional<int> fileHandleState; // 0 waiting, 1 running, 2 done, 3 failed, 4 waiting for the user
    QString fileHandleMsg;

    // Whether fileLocalPath names this device's copy: the file it sent, or
    // one it finished receiving. Until a download is done the path only
    // names where it will go, where an older file of that name may be.
    bool namesLocalCopy() const { return isUpload || fileHandleState == 2; }

    bool operator==(const LocalFileMsgTbData &) const = default;
};
KVR_RECORD(LocalFileMsgTbData,
           (id, fileId, msgId, fileName, fileType, fileSize, noWait, maxDownloadTimes, getUrl, putUrl, fileLocalPath,
            isUpload, percent, fileHandleState, fileHandleMsg))

// The values to write to local_file_msg_tb. putUrl and fileHandleState may be
// present and empty (written as NULL).
struct LocalFileMsgTbCompanion {
    std::optional<qint64> id;
    std::optional<QString> fileId;
    std::optional<QString> msgId;
    std::optional<QString> fileName;
    std::optional<int> fileType;
    std::optional<qint64> fileSize;
    std::optional<bool> noWait;
    std::optional<int> maxDownloadTimes;
    std::optional<QString> getUrl;
    std::optional<std::optional<QString>> putUrl;
    std::optional<QString> fileLocalPath;
    std::optional<bool> isUpload;
    std::optional<double> percent;
    std::optional<std::optional<int>> fileHandleState;
    std::optional<QString> fileHandleMsg;

    // The required values of a new row; the others stay absent.
    static LocalFileMsgTbCompanion insert(const QString &fileId, const QString &msgId, const QString &fileName,
                                          int fileType, qint64 fileSize, bool noWait, const QString &getUrl,
                                          const QString &fileLocalPath, bool isUpload, double percent,
                                          const QString &fileHandleMsg)
    {
        LocalFileMsgTbCompanion c;
        c.fileId = fileId;
        c.msgId = msgId;
        c.fileName = fileName;
        c.fileType = fileType;
        c.fileSize = fileSize;
        c.noWait = noWait;
        c.getUrl = getUrl;
        c.fileLocalPath = fileLocalPath;
        c.isUpload = isUpload;
        c.percent = percent;
        c.fileHandleMsg = fileHandleMsg;
        return c;
    }

    // As LocalFileMsgTbData::namesLocalCopy.
    bool namesLocalCopy() const { return isUpload.value_or(false) || fileHandleState.value_or(std::nullopt) == 2; }

    bool operator==(const LocalFileMsgTbCompanion &) const = default;
};
KVR_RECORD(LocalFileMsgTbCompanion,
           (id, fileId, msgId, fileName, fileType, fileSize, noWait, maxDownloadTimes, getUrl, putUrl, fileLocalPath,
            isUpload, percent, fileHandleState, fileHandleMsg))

// local_file_msg_tb: the files of cloud file messages.
struct LocalFileMsgTb {
    using Row = LocalFileMsgTbData;
    using Companion = LocalFileMsgTbCompanion;
    static const TableDef &def();
};

} // namespace kvr
