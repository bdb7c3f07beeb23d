#pragma once

#include "model/nearby/file_type.h"

namespace kvr {

// The cloud file code of a kind: 10 image, 11 video, 12 pdf, 13 text, 400 any other.
int cloudCodeFromFileType(FileType type);

} // namespace kvr
