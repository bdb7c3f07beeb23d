#pragma once

#include "model/record/record.h"
#include "model/nearby/file_type.h"

namespace kvr {

// One file received from a peer.
struct ReceiveHistoryEntry {
    QString id; // the file's id in the offer
    QString fileName;
    FileType fileType = FileType::other;
    std::optional<QString> mediaId;
    std::optional<QString> path; // where the file was saved
    bool savedToGallery = false;
    qint64 fileSize = 0;
    QString senderAlias;
    std::optional<QString> senderDeviceId;
    QDateTime timestamp; // local time
    // A sender that could not be proven to be the device it names: the
    // address its offer came from. Absent otherwise.
    std::optional<QString> unprovenFrom;

    bool operator==(const ReceiveHistoryEntry &) const = default;
};
KVR_RECORD(ReceiveHistoryEntry,
           (id, fileName, fileType, mediaId, path, savedToGallery, fileSize, senderAlias, senderDeviceId, timestamp,
            unprovenFrom))

} // namespace kvr
