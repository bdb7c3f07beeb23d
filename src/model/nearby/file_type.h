#pragma once

#include "model/record/record.h"

namespace kvr {

// The kinds of files, written by name wherever a record stores or sends one.
// `direct` marks a direct text message in the chat timeline; it is never a file.
enum class FileType { image, video, pdf, text, apk, other, direct };
KVR_ENUM(FileType, image, video, pdf, text, apk, other, direct)

// The value of that name; a text that names no value throws JsonError.
FileType fileTypeFromString(const QString &name);

// The kind of a file listed with a MIME type (file manager): a value's own
// name first, then the MIME type compared in lower case.
FileType fileTypeFromMimeType(const QString &mimeType);

// The kind that a peer's offer gives as its "fileType": a MIME type when the
// text holds "/" (compared case-sensitively), else a value's name; other
// when neither matches.
FileType fileTypeFromWire(const QString &text);

// The kind of a cloud file code: 10 image, 11 video, 12 pdf, 13 text, 14 apk,
// any other code other.
FileType fileTypeFromCloudCode(int code);

} // namespace kvr
