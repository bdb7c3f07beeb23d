#pragma once

#include "core/record/record.h"
#include "nearby/model/file_type.h"

namespace kvr {

// One file sent to a peer.
struct SendHistoryEntry {
    QString id; // the file's id in the offer
    QString fileName;
    FileType fileType = FileType::other;
    std::optional<QString> path; // absent for a file sent from memory
    qint64 fileSize = 0;
    QString receiverAlias;
    std::optional<QString> receiverDeviceId;
    QDateTime timestamp; // local time

    bool operator==(const SendHistoryEntry &) const = default;
};
KVR_RECORD(SendHistoryEntry, (id, fileName, fileType, path, fileSize, receiverAlias, receiverDeviceId, timestamp))

} // namespace kvr
