#pragma once

#include "model/record/record.h"
#include "model/nearby/file_type.h"

namespace kvr {

// A file chosen for sending, from whatever source (CrossFileConverters).
struct CrossFile {
    std::optional<QString> id; // a cloud file's id
    QString name;              // "/" between the parts of a file taken from a folder
    FileType fileType = FileType::other;
    qint64 size = 0;
    std::optional<QByteArray> thumbnail;
    std::optional<QString> path;
    std::optional<QByteArray> bytes; // the content of a text written by the outbox
    std::optional<qint64> lastModifiedMilli;

    bool operator==(const CrossFile &) const = default;
};
KVR_RECORD(CrossFile, (id, name, fileType, size, thumbnail, path, bytes, lastModifiedMilli))

} // namespace kvr
