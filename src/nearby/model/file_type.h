#pragma once

#include "core/record/record.h"

namespace kvr {

// The kinds of files, written by name wherever a record stores or sends one.
// `direct` marks a direct text message in the chat timeline; it is never a file.
enum class FileType { image, video, pdf, text, apk, other, direct };
KVR_ENUM(FileType, image, video, pdf, text, apk, other, direct)

} // namespace kvr
