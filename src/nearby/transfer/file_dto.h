#pragma once

#include "model/record/record.h"
#include "model/nearby/file_type.h"

namespace kvr {

// One offered file. Its JSON form is not the generic one: "fileType" goes out
// as the MIME type of the file name (or the kind's name towards a "1.0" peer,
// `typeAsName`), absent optional keys are left out, and `typeAsName` is never
// written. Use toJsonValue/fromJsonValue below (records holding a FileDto do).
struct FileDto {
    QString id;
    QString fileName; // "/" between the parts of a file inside an offered folder
    qint64 size = 0;
    FileType fileType = FileType::other;
    std::optional<QString> hash;
    std::optional<QString> preview; // the text of a single-text offer
    std::optional<qint64> lastModifiedMilli;
    bool typeAsName = false;

    bool operator==(const FileDto &) const = default;
};
KVR_RECORD(FileDto, (id, fileName, size, fileType, hash, preview, lastModifiedMilli, typeAsName))

// The MIME type of a file name; "application/octet-stream" when none is known.
QString lookupMime(const QString &fileName);

QJsonValue toJsonValue(const FileDto &file);
// The same as compact JSON text, written directly (an offer holds thousands).
void appendJsonText(QByteArray &out, const FileDto &file);
// Strict: a field of the wrong type (a fractional size too) throws JsonError.
void fromJsonValue(const QJsonValue &json, FileDto &out);

} // namespace kvr
